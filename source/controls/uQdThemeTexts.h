// The UI text tables that the theme registers at start (uQdTheme.h).
#pragma once

#include <span>

struct TUIText {
  const char16_t *Key;
  const char16_t *Text;
};

// The Chinese pairs in the order of registration (two keys come twice).
std::span<const TUIText> UITextTable();
// The same keys in English, for the interface language "en"; a key missing
// there answers its Chinese text.
std::span<const TUIText> EnglishUITextTable();
