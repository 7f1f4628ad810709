/*
 * Implementation half of the class macro pair, with CObject as base.
 */
#include "app/model/CANopenText.h"

FERRULE_IMPLEMENT_CLASS(CCANopenText, CObject)
