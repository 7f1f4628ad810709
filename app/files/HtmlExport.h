// HTML export of a device description.
//
// The page writers are members of the model classes, defined in
// HtmlExport.cpp:
//   CCANopen::WriteHtml(path)                      the whole description
//   CCANopenObject::WriteHtmlPage(path, title, version, source)
//   CCANopenDeviceInfo::WriteHtmlPage(path, title, version, source)
// and the fragment writers WriteHtml(file) of CCANopenObject,
// CCANopenDeviceInfo, CCANopenEmergency, CCANopenTable and
// WriteHtml(file, language) of CCANopenText.
#ifndef FERRULE_APP_FILES_HTMLEXPORT_H
#define FERRULE_APP_FILES_HTMLEXPORT_H

// Build identification text of the HTML export (shown in every page foot).
const char *HtmlExportIdent();

#endif
