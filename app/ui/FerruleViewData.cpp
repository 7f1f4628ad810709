// The parameter view's data access: Read and Send through the document's
// node.
#include "app/ui/FerruleView.h"

void CFerruleView::ReadValue() {}
void CFerruleView::SendValue(const QString &) {}
