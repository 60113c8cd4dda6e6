-- Calls: small functions with text arguments, as site rules use them to
-- build addresses and keys.
local function trimSlash(s)
  if s:sub(-1) == "/" then return s:sub(1, -2) end
  return s
end
local function joinUrl(base, path) return trimSlash(base) .. "/" .. path end
local function chapterFile(book, n) return book .. "/" .. n .. ".html" end
local function isHtml(url) return url:sub(-5) == ".html" end
local function keyOf(url) return url:lower() end
local count, total = 0, 0
for i = 0, 99999 do
  local url = joinUrl("http://Example.com/book/", chapterFile(i % 50, i))
  if isHtml(url) then count = count + 1 end
  total = total + #keyOf(url)
end
print(count .. " " .. total)
