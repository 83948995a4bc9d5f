// The box that reports what the upgrade of the previous version's settings did.
#pragma once

#include <QDialog>

class QPushButton;
class QString;
class QTextEdit;

// Titled with the product name, with only a title bar and a system menu: an "OK" button at the
// right that accepts the box, above a read-only rich-text view of the HTML report at least 450
// pixels wide. GUI thread.
class SettingsUpgradeReportDialog : public QDialog {
    Q_OBJECT

public:
    explicit SettingsUpgradeReportDialog(const QString& report, QWidget* parent = nullptr);

    QPushButton* OkButton() const { return okButton; }
    QTextEdit* ReportView() const { return reportView; }

private:
    QPushButton* okButton;
    QTextEdit* reportView;
};
