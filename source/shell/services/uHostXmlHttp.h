// The objects a page makes with the page API's createobject
// (window.external.createobject), handed to it as program objects
// (shell/web/QdWebHost.h):
//
// - THostXmlHttp, the XML HTTP request ("Microsoft.XMLHTTP",
//   "Msxml2.XMLHTTP", "MSXML2.ServerXMLHTTP", "Msxml2.XMLHTTP.6.0") over
//   the scripts' request core (uXmlHttpCore.h: the program's cookies and
//   proxy, http and https, GET, POST and HEAD): open(method, url, async =
//   true), setRequestHeader, send(body), abort, setTimeouts(resolve,
//   connect, send, receive), getResponseHeader, getAllResponseHeaders,
//   readyState, status, statusText, responseText, timeout (milliseconds
//   for the whole request, 0 the default) and onreadystatechange, called
//   after open (state 1) and when the answer is in (state 4).
//   The request runs on a worker thread. A synchronous send waits for it
//   in a local event loop that refuses user input to every window (timers,
//   other pages and the engine go on), at most the time-out; while a page
//   queue's call into the calling page is pending it waits without a loop.
//   An asynchronous send returns at once; its answer reaches the page
//   through the handler, and the page sees it (state 4, the status and the
//   text) from the task of that notice on, never in the middle of a task of
//   its own. A failed synchronous send raises (readyState stays
//   1); a failed asynchronous one ends in state 4 with status 0 and the
//   failure as statusText.
// - THostSpVoice, the voice ("SAPI.SpVoice") over the program's speech
//   engine: Speak(text, flags) (always asynchronous: the page goes on while
//   the voice speaks; a new Speak ends the speech before), Pause, Resume,
//   Rate (-10..10) and Volume (0..100).
//
// Main thread, except the request's own worker.
#pragma once

#include <QString>

#include "platform/uVariant.h"

// The program object of ProgId, one of the names above (any letter case);
// Empty for any other name. Raises when the object cannot be made.
Variant CreateHostObject(const QString &ProgId);

// The time a synchronous send waits at most when the page sets no timeout.
constexpr int HostXmlHttpDefaultTimeoutMs = 60000;
