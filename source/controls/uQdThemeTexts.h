// The UI text table that the theme registers at start (uQdTheme.h).
#pragma once

#include <span>

struct TUIText {
  const char16_t *Key;
  const char16_t *Text;
};

// The pairs in the order of registration (the Chinese texts).
std::span<const TUIText> UITextTable();
// The English texts of the same keys, registered over them when the
// interface language is English.
std::span<const TUIText> EnglishUITextTable();
