// Network > Configure network... (a button of the network window): the
// nodes of a network project, one row each, brought to their DCFs one after
// another by the program's master (netcfg::ConfigureNode), each row showing
// its state and then its result; the report can be saved as text.
#ifndef FERRULE_APP_UI_DLGCONFIGURENETWORK_H
#define FERRULE_APP_UI_DLGCONFIGURENETWORK_H

#include <QDialog>
#include <string>
#include <vector>

#include "app/files/ProjectFile.h"
#include "app/online/NetworkConfig.h"

class QCheckBox;
class QTreeWidget;

class CDlgConfigureNetwork : public QDialog {
    Q_OBJECT

public:
    struct Node {
        CProjectNode node;
        std::string dcf;
        netcfg::Expectation expectation;
        netcfg::NodeResult result;
        bool done = false;
    };

    CDlgConfigureNetwork(const CProject &project, std::vector<Node> nodes,
                         QWidget *parent = nullptr);

    // Configures every node (also for tests), then starts those configured
    // or up to date when "start" is ticked.
    void Run();
    // One line per node, as ferrule-sdo configure prints it.
    std::string ReportText() const;

    QTreeWidget *Rows() const { return m_rows; }
    QCheckBox *StoreBox() const { return m_store; }
    QCheckBox *StartBox() const { return m_start; }

private:
    void SaveReport();

    CProject m_project;
    std::vector<Node> m_nodes;
    std::vector<std::string> m_started;
    QTreeWidget *m_rows;
    QCheckBox *m_store, *m_start;
};

#endif
