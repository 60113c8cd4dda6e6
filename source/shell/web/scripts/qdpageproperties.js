// What the page properties window shows of the document: its title,
// address, type, size and last change.
[document.title, location.href, document.contentType,
 document.documentElement ? document.documentElement.outerHTML.length : 0,
 document.lastModified]
