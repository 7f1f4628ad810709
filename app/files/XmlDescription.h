// The XML device description: reading into the model.
//
// The writers are the WriteXml members of the model classes (defined in
// XmlDescriptionWriter.cpp); the reader is XmlDescriptionReader.cpp, reached
// through CCANopenReader with kind 0, which calls ReadXml.
#ifndef FERRULE_APP_FILES_XMLDESCRIPTION_H
#define FERRULE_APP_FILES_XMLDESCRIPTION_H

#include <string>

class CCANopen;
class CXmlReader;

// Reads the XML device description at `path` into `root`.  False when the
// file cannot be read, the markup is malformed (also: nested too deep), there
// is no root element, the root element is not "CANopen", its Version is not
// "1.0" or the document ends inside the root element; whatever was read
// before stays in the model, and *why (when given) names the reason.
bool ReadXml(CCANopen &root, const std::string &path, std::string *why = nullptr);

// The same from a reader that has not yet returned a token (tests, fuzzing).
bool ReadXml(CCANopen &root, CXmlReader &reader, std::string *why = nullptr);

#endif
