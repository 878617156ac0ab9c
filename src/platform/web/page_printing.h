// Printing a web page as a browser does: the page's window.print() and the user's Ctrl+P bring up
// the system's print dialog, and the page goes to the printer or the PDF file chosen there.
#pragma once

#include <QString>

class QWebEngineView;

namespace tessivo::platform {

// From now on `view` answers window.print(), and Ctrl+P while its window is active, with the print
// dialog, window-modal on the view's window: one print at a time, a failed one told to the user.
// A frame's window.print() prints that frame into a PDF where the engine can (Qt 6.8), the whole
// page otherwise. It all ends with the view. Attaching a view twice changes nothing.
void attach_printing(QWebEngineView *view);

}  // namespace tessivo::platform
