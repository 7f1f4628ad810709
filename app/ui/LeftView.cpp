#include "app/ui/LeftView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <functional>

#include "app/ui/FerruleCommands.h"
#include "app/ui/ShellOpen.h"

namespace {

QString latin1(const std::string &s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

const QString kDs301 = QStringLiteral("CiA DS-301");

int hexDigit(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - '0';
    if (c >= u'a' && c <= u'f') return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F') return c.unicode() - 'A' + 10;
    return -1;
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

} // namespace

bool ParseItemLabel(const QString &label, uint32_t &number) {
    // The rules of scanf's "%x: %s": blanks, an optional sign and "0x",
    // hexadecimal digits; ':' right after them, blanks and at least one
    // character that is not a blank.
    int i = 0, n = int(label.size());
    while (i < n && isBlank(label[i])) ++i;
    bool negative = false;
    if (i < n && (label[i] == u'+' || label[i] == u'-')) negative = label[i++] == u'-';
    if (i + 2 < n && label[i] == u'0' && (label[i + 1] == u'x' || label[i + 1] == u'X') &&
        hexDigit(label[i + 2]) >= 0)
        i += 2;
    uint32_t v = 0;
    int digits = 0;
    for (; i < n && hexDigit(label[i]) >= 0; ++i, ++digits)
        v = v * 16 + uint32_t(hexDigit(label[i]));
    if (digits == 0) return false;
    // The colon follows the number at once: "%x:" matches no blank there.
    if (i >= n || label[i] != u':') return false;
    ++i;
    while (i < n && isBlank(label[i])) ++i;
    if (i >= n) return false;
    number = negative ? uint32_t(0) - v : v;
    return true;
}

CLeftView::CLeftView(CFerruleDoc *doc, QWidget *parent) : QTreeWidget(parent), m_doc(doc) {
    setObjectName(QStringLiteral("treeView"));
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setExpandsOnDoubleClick(true);
    // Long labels scroll sideways instead of being cut.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_doc->AddView(this);
    Fill();
}

CLeftView::~CLeftView() {
    // The document may go first when its last window closes.
    if (m_docAlive) m_doc->RemoveView(this);
}

QString CLeftView::RootLabel() const {
    if (m_doc->Node()) return QString::asprintf("CANopen: Node #%i", m_doc->NodeId());
    return QStringLiteral("CANopen: Object ditionary");
}

void CLeftView::Fill() {
    clear();
    // Built apart from the view and handed over at once: a view that hears
    // of every item on its own spends time per item on all the others.
    auto *root = new QTreeWidgetItem(QStringList(RootLabel()));
    auto *ds301 = new QTreeWidgetItem(root, QStringList(kDs301));
    // The first child of the root (of a profile item) with a given label.
    QHash<QString, QTreeWidgetItem *> rootChildren{{kDs301, ds301}};
    QHash<QTreeWidgetItem *, QHash<QString, QTreeWidgetItem *>> chapters;
    auto firstChild = [](QHash<QString, QTreeWidgetItem *> &index, QTreeWidgetItem *parent,
                         const QString &label) {
        QTreeWidgetItem *&item = index[label];
        if (!item) item = new QTreeWidgetItem(parent, QStringList(label));
        return item;
    };
    QList<QTreeWidgetItem *> expand;
    const CCANopen &model = m_doc->Model();
    for (int pos = 0; pos < model.ObjectCount(); ++pos) {
        const CCANopenObject *obj = model.ObjectAt(pos);
        QTreeWidgetItem *parent = root;
        QHash<QString, QTreeWidgetItem *> *siblings =
            &rootChildren; // the index of parent's children
        const QString profile = latin1(obj->GetProfileNumber());
        if (profile == kDs301) {
            parent = ds301;
            siblings = nullptr;
        } else if (!profile.isEmpty()) {
            QTreeWidgetItem *profileItem = firstChild(rootChildren, root, profile);
            parent = profileItem;
            siblings = &chapters[profileItem];
            const QString chapter = latin1(obj->GetProfileChapter());
            if (!chapter.isEmpty()) {
                parent = firstChild(chapters[profileItem], profileItem, chapter);
                siblings = nullptr;
                expand << profileItem;
            }
        }
        const QString label =
            QString::asprintf("%04X: ", obj->GetIndex()) + latin1(obj->GetObjectName());
        auto *objItem = new QTreeWidgetItem(parent, QStringList(label));
        if (siblings && !siblings->contains(label)) siblings->insert(label, objItem);
        const int code = obj->GetObjectCode();
        if (code == OBJECTCODE_ARRAY || code == OBJECTCODE_RECORD || obj->EntryCount() >= 2) {
            for (int e = 0; e < obj->EntryCount(); ++e) {
                const CCANopenObjectEntry *entry = obj->EntryAt(e);
                new QTreeWidgetItem(objItem,
                                    QStringList(QString::asprintf("%02X: ", entry->GetSubindex()) +
                                                latin1(entry->GetParameterName())));
            }
        }
    }
    addTopLevelItem(root);
    for (QTreeWidgetItem *p : expand) p->setExpanded(true);
    root->setExpanded(true);
}

uint32_t CLeftView::HintOfItem(const QTreeWidgetItem *item) {
    uint32_t number = 0, parentNumber = 0;
    if (!item || !ParseItemLabel(item->text(0), number)) return MakeHint(0, SUBINDEX_OBJECT);
    const QTreeWidgetItem *parent = item->parent();
    if (parent && ParseItemLabel(parent->text(0), parentNumber))
        return MakeHint(uint16_t(parentNumber), uint8_t(number));
    return MakeHint(uint16_t(number), item->childCount() > 0 ? SUBINDEX_OBJECT : 0);
}

void CLeftView::Pick(QTreeWidgetItem *item) { m_doc->UpdateAllViews(this, HintOfItem(item)); }

QString CLeftView::WritePage(QTreeWidgetItem *item) {
    uint32_t number = 0, parentNumber = 0;
    uint16_t index = 0;
    if (item && ParseItemLabel(item->text(0), number)) {
        const QTreeWidgetItem *parent = item->parent();
        index = uint16_t(parent && ParseItemLabel(parent->text(0), parentNumber) ? parentNumber
                                                                                 : number);
    }
    const CCANopen &model = m_doc->Model();
    // The description's path is the file system's bytes (UTF-8), not text
    // of the description.
    const QString source = QFile::decodeName(model.GetFilePath().c_str());
    const QString page = QFileInfo(source).absoluteDir().filePath(QStringLiteral("~FRL0815.html"));
    const std::string pagePath = QFile::encodeName(page).toStdString();
    bool written = false;
    if (index != 0) {
        if (const CCANopenObject *obj = model.ObjectByIndex(index))
            written = obj->WriteHtmlPage(pagePath, "DeviceInfo", "1.0", model.GetFilePath());
    } else if (const CCANopenDeviceInfo *info = model.GetDeviceInfo()) {
        written = info->WriteHtmlPage(pagePath, "DeviceInfo", "1.0", model.GetFilePath());
    }
    if (!written) return {};
    OpenForViewing(this, LocalFileAddress(page));
    return page;
}

void CLeftView::OnUpdate(CDocView *, uint32_t) {
    if (QTreeWidgetItem *root = topLevelItem(0)) {
        root->setText(0, RootLabel());
        setCurrentItem(root);
    }
}

void CLeftView::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (QTreeWidgetItem *item = currentItem()) {
            Pick(item);
            if (item->childCount() > 0) item->setExpanded(!item->isExpanded());
        }
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CLeftView::mousePressEvent(QMouseEvent *event) {
    QTreeWidgetItem *item = itemAt(event->position().toPoint());
    if (event->button() == Qt::RightButton) {
        // The page only: the highlight stays where the form is.
        if (item) WritePage(item);
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
    // A press on an item's expand button toggles it and picks nothing: the
    // form stays with the highlighted item.
    if (item && event->button() == Qt::LeftButton && currentItem() == item &&
        visualItemRect(item).contains(event->position().toPoint()))
        Pick(item);
}

int CLeftView::ContentWidth() const {
    // Every label, also those under collapsed items, at its depth.
    const QFontMetrics fm(font());
    int widest = 0;
    std::function<void(const QTreeWidgetItem *, int)> walk = [&](const QTreeWidgetItem *item,
                                                                 int depth) {
        widest = qMax(widest, (depth + 1) * indentation() + fm.horizontalAdvance(item->text(0)));
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < topLevelItemCount(); ++i) walk(topLevelItem(i), 0);
    // The item's own margins, the frame and room for the scroll bar.
    return widest + 3 * fm.averageCharWidth() + 2 * frameWidth() +
           verticalScrollBar()->sizeHint().width();
}

void CLeftView::Print(QPrinter *printer) const {
    QPainter p;
    if (!p.begin(printer)) return;
    QFont font(QStringLiteral("Sans Serif"), 10);
    p.setFont(font);
    const QFontMetrics fm(font, printer);
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    const int lineHeight = fm.lineSpacing();
    const int indent = fm.horizontalAdvance(QStringLiteral("MMM"));
    int y = lineHeight;
    // Every item in tree order, indented by depth, over as many pages as needed.
    std::function<void(const QTreeWidgetItem *, int)> walk = [&](const QTreeWidgetItem *item,
                                                                 int depth) {
        if (y + lineHeight > page.height()) {
            printer->newPage();
            y = lineHeight;
        }
        p.drawText(depth * indent, y, item->text(0));
        y += lineHeight;
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < topLevelItemCount(); ++i) walk(topLevelItem(i), 0);
    p.end();
}
