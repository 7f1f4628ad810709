// One open device description: the model read from its file and, while the
// document is connected, the node object of the device it stands for.  The
// document is never changed by the user, so it never asks to be saved.
//
// Views register with the document and hear each other's update hints: a
// hint is (index << 8) | subindex, subindex FFh for the object itself, and
// 0 for "nothing picked".
#ifndef FERRULE_APP_UI_FERRULEDOC_H
#define FERRULE_APP_UI_FERRULEDOC_H

#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>

#include "app/model/CANopen.h"

class CCANopenNode;

// Hint helpers.
constexpr uint32_t MakeHint(uint16_t index, uint8_t subindex) {
    return (uint32_t(index) << 8) | subindex;
}
constexpr uint16_t HintIndex(uint32_t hint) { return uint16_t((hint >> 8) & 0xFFFF); }
constexpr uint8_t HintSubindex(uint32_t hint) { return uint8_t(hint & 0xFF); }
constexpr uint8_t SUBINDEX_OBJECT = 0xFF;

class CDocView {
public:
    virtual ~CDocView() = default;
    // Another view (or the document itself, sender null) sent `hint`.
    virtual void OnUpdate(CDocView *sender, uint32_t hint) = 0;
};

class CFerruleDoc : public QObject {
    Q_OBJECT

public:
    CFerruleDoc();
    ~CFerruleDoc() override;

    // Reads the description at `path` (format by extension).  False when
    // it cannot be read; no message is shown here, ReadError says why.
    bool ReadFile(const QString &path);
    // After a failed ReadFile: "FILE:LINE: RULE" as ferrule-file check
    // prints it.
    QString ReadError() const { return m_readError; }

    CCANopen &Model() { return m_model; }
    const CCANopen &Model() const { return m_model; }

    // The connected node, or null (offline).  Node-id 1..127 or 0.
    CCANopenNode *Node() const { return m_node; }
    int NodeId() const { return m_nodeId; }
    void SetNode(CCANopenNode *node, int nodeId);

    QString PathName() const { return m_path; }
    QString Title() const { return m_title; }

    // Never modified: closing never asks to save.
    bool IsModified() const { return false; }

    void AddView(CDocView *view);
    void RemoveView(CDocView *view);
    const QList<CDocView *> &Views() const { return m_views; }
    // Tells every view but `sender` about `hint`.
    void UpdateAllViews(CDocView *sender, uint32_t hint);

private:
    CCANopen m_model;
    CCANopenNode *m_node = nullptr;
    int m_nodeId = 0;
    QString m_path;
    QString m_title;
    QString m_readError;
    QList<CDocView *> m_views;
};

#endif
