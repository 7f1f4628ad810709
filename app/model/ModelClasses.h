// Registers every model class with the CObject registry (idempotent).
#ifndef FERRULE_APP_MODEL_MODELCLASSES_H
#define FERRULE_APP_MODEL_MODELCLASSES_H

void RegisterModelClasses();

#endif
