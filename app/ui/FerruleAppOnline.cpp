// The application's work with the bus: connecting documents to nodes.
#include "app/ui/FerruleApp.h"
#include "app/ui/FerruleDoc.h"

void CFerruleApp::ConnectDocument(CFerruleDoc *) {}

void CFerruleApp::DisconnectDocument(CFerruleDoc *doc) {
    if (doc->NodeId() >= 1 && doc->NodeId() <= 127) SetNodeInUse(doc->NodeId(), false);
    doc->SetNode(nullptr, 0);
}
