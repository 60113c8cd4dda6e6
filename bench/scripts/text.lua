-- Text work, as a site rule does it: a 1 MB chapter-list page split into
-- lines, the link and the title of every chapter cut out with the string
-- functions, and the fields joined into one text.
local parts = {}
for i = 0, 13999 do
  parts[#parts + 1] = '<li class="chapter"><a href="/book/' .. (i % 97) .. "/" .. (1000 + i) .. '.html">Chapter ' ..
                      (i + 1) .. ": the road north</a></li>\r\n"
end
local page = table.concat(parts)
local fields = {}
for line in page:gmatch("([^\r\n]*)\r\n") do
  local p = line:find('href="', 1, true)
  if p then
    local q = line:find('"', p + 6, true)
    local url = line:sub(p + 6, q - 1)
    local e = line:find("</a>", q + 2, true)
    local title = line:sub(q + 2, e - 1):match("^%s*(.-)%s*$")
    fields[#fields + 1] = url .. " " .. title
  end
end
local joined = table.concat(fields, "\r\n") .. "\r\n"
print(#fields .. " " .. #joined)
