// TfmMain, the main window of CronalTst: the page tree on the left, the current page on the right,
// the result panel below ("Результат:", "Передано:", "Принято:", "Время:"), the menus, the
// settings dialog and the about box. It owns the console model and every page.
//
// Background jobs (a page's device work, the link test, the generator, a console loop, the dump
// reading) keep the connection as it is: while one runs, the connection settings ("Настройка
// свойств", Ctrl+C) and the program's settings (Ctrl+P) are refused. A page whose device work runs,
// or the generator (GeneratorRunning), keeps the tree on its page.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTreeWidget>

#include <map>
#include <memory>
#include <vector>

#include "testprog/console/CrModel.h"
#include "testprog/ui/AppPage.h"

class QAction;
class QLineEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;

namespace cronal::tst {

class TfmCommand;

// The page tree: refuses to move to another node while `Locked` says so (mouse, keys, typing).
class TPageTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TPageTree(QWidget* parent = nullptr);
    std::function<bool()> Locked;
    // The column as wide as the widest caption, at least the width of the tree: a long caption
    // scrolls sideways instead of being cut, and a selected node is marked over the whole row.
    void FitColumn();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyboardSearch(const QString& search) override;

private:
    bool IsLocked() const { return Locked && Locked(); }
};

class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfmMain(QWidget* parent = nullptr);
    // Stops the pages' jobs, keeps the window's and the pages' state, releases the operation
    // thread and the device client.
    ~TfmMain() override;

    // Rebuilds the page tree for the current interface mode and selects "Проверка ЭКЛЗ" (the
    // page shown stays while the tree is locked).
    void BuildTree();
    // Hooks the page's OnStart and OnDone to the result panel, adds it to the page list and the
    // page area (hidden) and restores its stored controls.
    void RegisterPage(TAppPage* page);
    void NoteStart();
    // The client's last result, bytes sent and received, and the time since NoteStart.
    void ShowResult();
    // Makes the page current (none: an empty page area).
    void ShowPage(TAppPage* page);

    TAppPage* CurrentPage() const { return pages_.Current; }
    const TAppPages& Pages() const { return pages_; }
    // The page with that caption (the first one), or nullptr.
    TAppPage* FindPage(const QString& caption) const;
    TPageTree* Tree() const { return tree_; }
    TCrModel& Model() { return *model_; }

    // A background job runs somewhere: a page's job, the generator or the operation thread.
    bool AnyJobRunning() const;
    // The tree must not change pages.
    bool TreeLocked() const;

    // "Настройка свойств" / Ctrl+C: the driver's connection settings.
    void ShowProperties();
    // "Параметры приложения..." / Ctrl+P: the settings dialog; the tree is rebuilt on "OK".
    void EditAppSettings();
    void ShowAbout();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreatePages();
    void AddPageNode(QTreeWidgetItem* parent, TAppPage* page);
    QTreeWidgetItem* AddRootNode(const QString& caption);
    void SelectPage(TAppPage* page);
    void TreeSelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void UpdateJobState();
    // Says why a step that changes the connection is refused now; true when it may go on.
    bool NoJobRunning();
    void SaveState();
    void LoadWindowState();

    std::unique_ptr<TCrModel> model_;
    TAppPages pages_;
    TPageTree* tree_;
    QStackedWidget* pageArea_;
    QSplitter* splitter_;
    QLineEdit* edtResult_;
    QLineEdit* edtTxData_;
    QLineEdit* edtRxData_;
    QLineEdit* edtTime_;
    QPushButton* btnProperties_;
    QPushButton* btnClose_;
    QAction* actProperties_;
    QAction* actAppSettings_;
    QElapsedTimer started_;
    bool treeBuilt_ = false;
    bool stateSaved_ = false;
    std::map<QTreeWidgetItem*, TAppPage*> nodePages_;
    std::map<TCrCommand*, TfmCommand*> consolePages_;  // created once, on the first full tree

    // The pages of the tree, in the order they were created.
    TAppPage* fmDeviceTest_ = nullptr;
    TAppPage* fmDump_ = nullptr;
    TAppPage* fmDumpReport_ = nullptr;
    TAppPage* fmMemReport_ = nullptr;
    TAppPage* fmStatus_ = nullptr;
    TAppPage* fmArchive_ = nullptr;
    TAppPage* fmRegistration_ = nullptr;
    TAppPage* fmDocument_ = nullptr;
    TAppPage* fmCreateDocuments_ = nullptr;
    TAppPage* fmControlTape_ = nullptr;
    TAppPage* fmInterfaceParams_ = nullptr;
    TAppPage* fmLinkTest_ = nullptr;
};

}  // namespace cronal::tst
