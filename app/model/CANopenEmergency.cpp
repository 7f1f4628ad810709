/*
 * Expands the class macro for the emergency list and its codes.
 */
#include "app/model/CANopenEmergency.h"

FERRULE_IMPLEMENT_CLASS(CCANopenEmergencyCode, CObject)
FERRULE_IMPLEMENT_CLASS(CCANopenEmergency, CObject)
