/*
 * Implementation half of the class macro pair, with CObject as base.
 */
#include "app/model/CANopenUnits.h"

FERRULE_IMPLEMENT_CLASS(CCANopenUnits, CObject)
