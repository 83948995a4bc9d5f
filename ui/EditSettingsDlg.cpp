// The properties dialog of a setting.
#include "ui/EditSettingsDlg.h"

#include "app/ProductIdentity.h"
#include "base/TolvanParameterKeys.h"
#include "ui/SettingsMessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

// Builds the dialog's widgets, fills them from the caller's values and answers the getters
// straight from the widgets, so no second copy of the input has to be kept in step. The three
// radio buttons decide both which category field is enabled and what Category() returns.
// autoRotate stays null unless the option was asked for, so the methods that use it test it first.
// The widgets belong to the dialog through their Qt parents, and the getters work after it closes
// for as long as the object lives.
EditSettingsDlg::EditSettingsDlg(QWidget* parent, const QString& settingName, const QString& category,
    const QStringList& categories, const QString& settingDescription, bool showCategory, bool autoRotateOption)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("Settings Properties"));

    auto* grid = new QGridLayout(this);
    // The layout holds the dialog at its size hint: the user cannot resize it, and it takes less
    // room when the category box is hidden.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    grid->addWidget(new QLabel(tr("Setting Name:    "), this), 0, 0);
    name = new QLineEdit(settingName, this);
    name->setObjectName(QStringLiteral("name"));
    name->setToolTip(tr("You can edit the setting name here.\nThe setting name is displayed on the Settings tab."));
    grid->addWidget(name, 0, 2, 1, 3);

    categoryBox = new QGroupBox(tr("Category"), this);
    categoryBox->setObjectName(QStringLiteral("category"));
    categoryBox->setToolTip(tr("You can change the category using these controls. You can select\nNone, use one "
                               "of the existing categories or create a new one."));
    auto* categoryGrid = new QGridLayout(categoryBox);
    noCategory = new QRadioButton(tr("None"), categoryBox);
    noCategory->setObjectName(QStringLiteral("noCategory"));
    existingCategory = new QRadioButton(tr("Existing"), categoryBox);
    existingCategory->setObjectName(QStringLiteral("existingCategory"));
    newCategory = new QRadioButton(tr("New"), categoryBox);
    newCategory->setObjectName(QStringLiteral("newCategory"));
    categoryList = new QComboBox(categoryBox);
    categoryList->setObjectName(QStringLiteral("categoryList"));
    newCategoryName = new QLineEdit(categoryBox);
    newCategoryName->setObjectName(QStringLiteral("newCategoryName"));
    categoryGrid->addWidget(noCategory, 0, 0);
    categoryGrid->addWidget(existingCategory, 1, 0);
    categoryGrid->addWidget(categoryList, 1, 1, 1, 3);
    categoryGrid->addWidget(newCategory, 2, 0);
    categoryGrid->addWidget(newCategoryName, 2, 1, 1, 3);
    grid->addWidget(categoryBox, 1, 0, 1, 5);

    grid->addWidget(new QLabel(tr("Description:     "), this), 5, 0);
    description = new QTextEdit(this);
    description->setObjectName(QStringLiteral("description"));
    description->setMaximumHeight(70);
    description->setText(settingDescription);
    description->setToolTip(tr("Enter the description of your setting here. It will be displayed as a "
                               "tooltip\nwhen you hover your mouse over the setting on the Settings tab."));
    grid->addWidget(description, 5, 2, 1, 3);

    // The buttons sit in row 7, or in row 8 when the auto-rotate option takes row 7.
    int buttonRow = 7;
    if (autoRotateOption) {
        const QString tip = tr("Automatically rotate the paper size so that it best matches the orientation of the "
                               "original document");
        auto* label = new QLabel(tr("Auto-rotate size"), this);
        label->setToolTip(tip);
        autoRotate = new QCheckBox(this);
        autoRotate->setObjectName(QStringLiteral("autoRotate"));
        autoRotate->setToolTip(tip);
        autoRotate->setChecked(true);
        grid->addWidget(label, 7, 0);
        grid->addWidget(autoRotate, 7, 2);
        buttonRow = 8;
    }

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setToolTip(tr("Close the dialog and apply changes"));
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setToolTip(tr("Close the dialog and discard changes"));
    grid->addWidget(ok, buttonRow, 3);
    grid->addWidget(cancel, buttonRow, 4);
    connect(ok, &QPushButton::clicked, this, &EditSettingsDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &EditSettingsDlg::reject);

    // The list must be filled before an entry is selected below; the items keep the order of
    // categories, so an index in one is valid in the other.
    categoryList->addItems(categories);
    if (categories.isEmpty())
        existingCategory->setEnabled(false);
    // The starting choice follows from the category. With the categories "A" and "B", an empty
    // category selects None, "B" selects Existing at index 1, and "b" selects New with "b" in its
    // field, because the comparison is case-sensitive.
    if (category.isEmpty()) {
        noCategory->setChecked(true);
    } else if (categories.contains(category, Qt::CaseSensitive)) {
        existingCategory->setChecked(true);
        categoryList->setCurrentIndex(categories.indexOf(category));
    } else {
        newCategory->setChecked(true);
        newCategoryName->setText(category);
    }
    // Connected only after the starting choice is made, so the one direct call below sets the
    // first enabled states. Later a change of choice toggles two buttons and runs the slot twice,
    // with the same end result.
    for (QRadioButton* choice : { noCategory, existingCategory, newCategory })
        connect(choice, &QRadioButton::toggled, this, &EditSettingsDlg::UpdateCategoryControls);
    UpdateCategoryControls();

    // Hiding the box leaves the choice inside it as it was, so Category() still returns the
    // category the dialog was given.
    if (!showCategory)
        categoryBox->hide();

    // The name starts selected, so typing replaces it at once.
    name->setFocus();
    name->selectAll();
}

QString EditSettingsDlg::Name() const
{
    return name->text();
}

QString EditSettingsDlg::Category() const
{
    if (existingCategory->isChecked())
        return categoryList->currentText();
    // The typed category is returned untrimmed; an empty field gives the same answer as None.
    if (newCategory->isChecked())
        return newCategoryName->text();
    return QString();
}

QString EditSettingsDlg::Description() const
{
    return description->toPlainText();
}

bool EditSettingsDlg::AutoRotate() const
{
    // Without the box the answer is false, as for an unchecked box; HasAutoRotate() tells the two
    // cases apart.
    return autoRotate && autoRotate->isChecked();
}

void EditSettingsDlg::StoreAutoRotate(FilterParameters& parameters) const
{
    if (autoRotate)
        SetParameter(parameters, TolvanParameterKeys::kAutoRotate, autoRotate->isChecked());
}

void EditSettingsDlg::SetAutoRotateFromParameters(const FilterParameters& parameters, bool newSetting)
{
    // For a new setting the map is not read at all. For an existing one, a map without the key
    // clears the check mark the constructor set.
    if (autoRotate)
        autoRotate->setChecked(newSetting || GetBoolParameter(parameters, TolvanParameterKeys::kAutoRotate));
}

void EditSettingsDlg::accept()
{
    // A name of blanks only would be stored as the hidden file ".f1s", shared by every such name.
    if (name->text().trimmed().isEmpty()) {
        SettingsMessageBoxRequest request;
        request.parent = this;
        request.title = GetProductName();
        request.icon = QMessageBox::Critical;
        request.text = tr("The Name cannot be empty");
        request.buttons = QMessageBox::Ok;
        AskSettingsMessageBox(request);
        // Leaving without the base accept() keeps the dialog open with its input intact, so the
        // name can be corrected.
        return;
    }
    QDialog::accept();
}

void EditSettingsDlg::grabFocus()
{
    activateWindow();
    raise();
    name->setFocus();
}

// Works out both enabled states afresh from the radio buttons, so it can run any number of times
// and in any order. An empty list stays disabled whatever the choice.
void EditSettingsDlg::UpdateCategoryControls()
{
    categoryList->setEnabled(existingCategory->isChecked() && categoryList->count() > 0);
    newCategoryName->setEnabled(newCategory->isChecked());
}
