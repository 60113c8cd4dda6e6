// The automation classes scripts may make with createobject, stand-ins for
// the two that scripts written for Windows use:
//
// - an XML HTTP request ("Microsoft.XMLHTTP", "MSXML2.XMLHTTP",
//   "MSXML2.ServerXMLHTTP", "WinHttp.WinHttpRequest.5.1" and their
//   versions) over the program's HTTP client: open, setRequestHeader, send
//   (always synchronous; GET, POST and HEAD), status, statusText,
//   responseText, getResponseHeader, getAllResponseHeaders, readyState.
//   A send waits with the thread's execution lock let go (the thread's
//   variables and callbacks stay reachable; the object itself refuses every
//   call but abort meanwhile) and ends within about a second once the
//   script thread it runs on is stopped;
// - an XML document ("Microsoft.XMLDOM", "MSXML2.DOMDocument" and its
//   versions) over the engine's XML tree: load, loadXML, xml,
//   documentElement, selectSingleNode, selectNodes, parseError (the reason
//   text of the last failed load); its nodes have nodeName, text (the
//   element's CDATA text: the tree keeps no other character data), xml,
//   getAttribute, parentNode, childNodes, selectSingleNode, selectNodes;
//   node lists have length and item. A path is a "/"-separated list of
//   element names ("*" any, "." the node, ".." its parent); a leading "/"
//   starts at the document, a leading "//" finds the first step at any depth.
//
// Each object belongs to the script that made it and is used on its thread.
#pragma once

// Registers the classes with the engine's automation registry (once;
// thread-safe).
void RegisterScriptAutomationClasses();
