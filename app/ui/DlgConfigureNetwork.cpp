/*
 * Configures the nodes of a project one by one and shows the progress in a table. The table rows
 * and m_nodes share one order, so an index into one is an index into the other. Run stores each
 * node's result in m_nodes and the outcome of starting nodes in m_started; ReportText turns both
 * into text, and SaveReport writes that text to a file. Run works in the dialog's own thread and
 * handles pending events between nodes to keep the window drawn.
 */
#include "app/ui/DlgConfigureNetwork.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/ui/UiPrompt.h"
#include "masterapi/masterapi.h"

namespace {

// The order has to match the header labels set in the constructor.
enum Column { ColNode, ColName, ColDcf, ColResult };

// Joins the outcome's name, the number of entries written (for a configured node only) and the
// detail text, if there is one, as in "NAME, 12 entries written: TEXT".
QString ResultText(const netcfg::NodeResult &r) {
    QString s = QString::fromLatin1(netcfg::OutcomeName(r.outcome));
    if (r.outcome == netcfg::Outcome::Configured)
        s += QStringLiteral(", %1 entries written").arg(r.written);
    if (!r.text.empty()) s += QStringLiteral(": ") + QString::fromStdString(r.text);
    return s;
}

} // namespace

CDlgConfigureNetwork::CDlgConfigureNetwork(const CProject &project, std::vector<Node> nodes,
                                           QWidget *parent)
    : QDialog(parent), m_project(project), m_nodes(std::move(nodes)) {
    setObjectName(QStringLiteral("dlgConfigureNetwork"));
    setWindowTitle(QStringLiteral("Configure network %1").arg(QString::fromStdString(project.NetName)));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral(
        "Each node is checked against its DCF (1000h, 1018h); a node whose 1020h equals the "
        "DCF's date and time is skipped, the others get the DCF's values and 1020h.")));
    m_rows = new QTreeWidget;
    m_rows->setObjectName(QStringLiteral("nodes"));
    m_rows->setRootIsDecorated(false);
    m_rows->setHeaderLabels({QStringLiteral("Node"), QStringLiteral("Name"), QStringLiteral("DCF"),
                             QStringLiteral("Result")});
    // Goes through m_nodes, as the parameter has been moved from by now.
    for (const Node &n : m_nodes) {
        auto *row = new QTreeWidgetItem(m_rows);
        row->setText(ColNode, QString::number(n.node.NodeId));
        row->setText(ColName, QString::fromStdString(n.node.Name));
        row->setText(ColDcf, QString::fromStdString(n.node.DcfName));
        row->setText(ColResult, QStringLiteral("waiting"));
    }
    m_rows->header()->setSectionResizeMode(ColResult, QHeaderView::Stretch);
    layout->addWidget(m_rows);
    m_store = new QCheckBox(QStringLiteral("S&tore the values in each node (1010h)"));
    m_store->setObjectName(QStringLiteral("store"));
    m_start = new QCheckBox(QStringLiteral("Start the nodes when &done"));
    m_start->setObjectName(QStringLiteral("start"));
    layout->addWidget(m_store);
    layout->addWidget(m_start);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QPushButton *run = buttons->addButton(QStringLiteral("&Configure"), QDialogButtonBox::ActionRole);
    run->setObjectName(QStringLiteral("configure"));
    QPushButton *save = buttons->addButton(QStringLiteral("&Save report..."),
                                           QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("save"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(run, &QPushButton::clicked, this, [this] { Run(); });
    connect(save, &QPushButton::clicked, this, [this] { SaveReport(); });
    layout->addWidget(buttons);
    resize(760, 320);
}

void CDlgConfigureNetwork::Run() {
    CWaitCursor wait;
    netcfg::Options options;
    options.store = m_store->isChecked();
    // A second run would otherwise repeat the start lines of the first in the report.
    m_started.clear();
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        Node &n = m_nodes[i];
        QTreeWidgetItem *row = m_rows->topLevelItem(int(i));
        row->setText(ColResult, QStringLiteral("configuring..."));
        // Lets the row show its new text before ConfigureNode holds up this thread.
        QCoreApplication::processEvents();
        n.result = netcfg::ConfigureNode(n.node.NodeId, n.dcf, n.expectation, options);
        // Tells ReportText that the result is a real one and not the initial value.
        n.done = true;
        row->setText(ColResult, ResultText(n.result));
        QCoreApplication::processEvents();
    }
    if (!m_start->isChecked()) return;
    // Starting is a pass of its own, so no node is started here before the last one has been
    // through its configuration.
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        const Node &n = m_nodes[i];
        // A node with any other outcome is not started and gets no start line.
        if (n.result.outcome != netcfg::Outcome::Configured &&
            n.result.outcome != netcfg::Outcome::UpToDate)
            continue;
        const bool ok = CANopenStartRemoteNode(n.node.NodeId) != 0;
        QTreeWidgetItem *row = m_rows->topLevelItem(int(i));
        // Added to the text already there, so the configuration result stays readable.
        row->setText(ColResult, row->text(ColResult) +
                                    (ok ? QStringLiteral(", started") : QStringLiteral(", start failed")));
        m_started.push_back("node " + std::to_string(n.node.NodeId) + ": " +
                            (ok ? "started" : "start failed"));
    }
}

// Gives a heading, then one line per node in table order, then the start lines of the last run. It
// can be called before Run: the nodes then read "not configured".
std::string CDlgConfigureNetwork::ReportText() const {
    std::string s = "network " + m_project.NetName + ": " + std::to_string(m_nodes.size()) +
                    " nodes\n";
    for (const Node &n : m_nodes)
        s += n.done ? netcfg::ResultLine(n.node.NodeId, n.node.Name, n.result) + "\n"
                    : "node " + std::to_string(n.node.NodeId) + ": not configured\n";
    for (const std::string &l : m_started) s += l + "\n";
    return s;
}

void CDlgConfigureNetwork::SaveReport() {
    const QString path = CUiPrompt::SaveFileName(this, QStringLiteral("Save report"),
                                                 QStringLiteral("network.txt"),
                                                 QStringLiteral("Text (*.txt)"), QStringLiteral("txt"));
    // An empty path means that no file was chosen, so there is nothing to report.
    if (path.isEmpty()) return;
    const std::string text = ReportText();
    QFile f(path);
    // A short write counts as a failure too, such as 100 of 250 bytes; the message then appears
    // although the file exists.
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(text.data(), qint64(text.size())) != qint64(text.size()))
        CUiPrompt::Message(this, QStringLiteral("The report could not be saved!"),
                           QMessageBox::Warning);
}
