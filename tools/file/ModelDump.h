// Prints a whole description model, every field of every element, either as
// line-oriented text ("Path.Field = value", one per line) or as JSON whose
// keys are the model's field names.  Both come from the same walk, so they
// always hold the same fields.
#ifndef FERRULE_TOOLS_FILE_MODELDUMP_H
#define FERRULE_TOOLS_FILE_MODELDUMP_H

#include <cstdio>

class CCANopen;

void DumpModelText(const CCANopen &root, std::FILE *out);
void DumpModelJson(const CCANopen &root, std::FILE *out);

#endif
