// The XML device description: reading into the model.
//
// The writers are the WriteXml members of the model classes (defined in
// XmlDescriptionWriter.cpp); the reader is XmlDescriptionReader.cpp, reached
// through CCANopenReader with kind 0, which calls ReadXml.
#pragma once

#include <string>

class CCANopen;
class CXmlReader;

// Reads the XML device description at `path` into `root`.  False when the
// file cannot be read, the markup is malformed, the root element is not
// "CANopen", its Version is not "1.0" or the document ends inside the root
// element; whatever was read before stays in the model.
bool ReadXml(CCANopen &root, const std::string &path);

// The same from a reader that has not yet returned a token (tests, fuzzing).
bool ReadXml(CCANopen &root, CXmlReader &reader);
