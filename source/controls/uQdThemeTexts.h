// The UI text table that the theme registers at start (uQdTheme.h).
#pragma once

#include <span>

struct TUIText {
  const char16_t *Key;
  const char16_t *Text;
};

// The pairs in the order of registration (122 pairs of 120 keys).
std::span<const TUIText> UITextTable();
