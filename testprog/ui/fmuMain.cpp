/*
 * Builds the main window from three parts: a tree of pages on the left, the chosen page in a
 * stacked area on the right, and a panel with the last device command's result, its sent and
 * received bytes, and the elapsed milliseconds. Each registered page's OnStart, OnDone and
 * JobChanged signals restart the timer, fill the panel and enable or disable the settings actions.
 * While a generator runs or a page locks the tree, TPageTree ignores clicks and keys away from the
 * current node, and TreeSelectionChanged puts the selection back. On shutdown, page jobs are
 * stopped, state is saved, and the pages are deleted before the device is released.
 */
#include "testprog/ui/fmuMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "common/Format.h"
#include "common/StrUtils.h"
#include "testprog/AppInfo.h"
#include "testprog/AppSettings.h"
#include "testprog/GlobalDevice.h"
#include "testprog/OperationThread.h"
#include "testprog/PageLock.h"
#include "testprog/ui/FormStorage.h"
#include "testprog/ui/UserDialogs.h"
#include "testprog/ui/fmuAppAbout.h"
#include "testprog/ui/fmuAppSettings.h"
#include "testprog/ui/fmuArchive.h"
#include "testprog/ui/fmuCommand.h"
#include "testprog/ui/fmuControlTape.h"
#include "testprog/ui/fmuCreateDocuments.h"
#include "testprog/ui/fmuDeviceTest.h"
#include "testprog/ui/fmuDocument.h"
#include "testprog/ui/fmuDump.h"
#include "testprog/ui/fmuDumpReport.h"
#include "testprog/ui/fmuInterfaceParams.h"
#include "testprog/ui/fmuLinkTest.h"
#include "testprog/ui/fmuMemReport.h"
#include "testprog/ui/fmuRegistration.h"
#include "testprog/ui/fmuStatus.h"

namespace cronal::tst {

namespace {

const int TreeItemHeight = 20;
// Used when no tree width was saved, when the saved one is unreadable or under 50 pixels, and when
// the splitter reports no sizes.
const int DefaultTreeWidth = 270;

// Every node of the tree 20 pixels high.
class TItemHeight : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Keeps the style's width and forces the height only.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(TreeItemHeight);
        return size;
    }
};

QLineEdit* ResultField(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

const char* const JobRunningText = "Выполняется операция. Дождитесь ее окончания или прервите ее.";

}  // namespace

// ---- TPageTree ----

TPageTree::TPageTree(QWidget* parent) : QTreeWidget(parent) {
    // The last section does not stretch, so FitColumn alone sets the column width and a horizontal
    // scrollbar can appear.
    header()->setStretchLastSection(false);
    connect(this, &QTreeWidget::itemExpanded, this, [this] { FitColumn(); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this] { FitColumn(); });
}

// The column gets the wider of the captions' width and the viewport width. Captions needing 310 px
// in a 270 px viewport give 310 and a scrollbar; shorter captions fill the view.
void TPageTree::FitColumn() { setColumnWidth(0, std::max(sizeHintForColumn(0), viewport()->width())); }

void TPageTree::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    FitColumn();
}

void TPageTree::mousePressEvent(QMouseEvent* event) {
    // While locked, a press on any other row is swallowed. A press on the current row passes
    // through, so that row can still expand or collapse.
    if (IsLocked() && indexAt(event->position().toPoint()) != currentIndex()) {
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void TPageTree::mouseDoubleClickEvent(QMouseEvent* event) {
    if (IsLocked() && indexAt(event->position().toPoint()) != currentIndex()) {
        event->accept();
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

QModelIndex TPageTree::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // While locked, arrow and page keys keep the current index.
    if (IsLocked()) return currentIndex();
    return QTreeWidget::moveCursor(action, modifiers);
}

void TPageTree::keyboardSearch(const QString& search) {
    // Type-ahead search is also off while the tree is locked.
    if (!IsLocked()) QTreeWidget::keyboardSearch(search);
}

// ---- TfmMain ----

TfmMain::TfmMain(QWidget* parent) : QMainWindow(parent), model_(std::make_unique<TCrModel>()) {
    setObjectName("fmMain");
    setWindowTitle(QString::fromStdString(MainCaption()));

    QMenu* file = menuBar()->addMenu("Файл");
    QAction* actExit = file->addAction("Выход");
    QMenu* service = menuBar()->addMenu("Сервис");
    actProperties_ = service->addAction("Параметры связи...");
    actProperties_->setShortcut(QKeySequence("Ctrl+C"));
    actAppSettings_ = service->addAction("Параметры приложения...");
    actAppSettings_->setShortcut(QKeySequence("Ctrl+P"));
    QMenu* help = menuBar()->addMenu("Справка");
    QAction* actAbout = help->addAction("О программе...");
    connect(actExit, &QAction::triggered, this, &QWidget::close);
    connect(actProperties_, &QAction::triggered, this, [this] { ShowProperties(); });
    connect(actAppSettings_, &QAction::triggered, this, [this] { EditAppSettings(); });
    connect(actAbout, &QAction::triggered, this, [this] { ShowAbout(); });

    tree_ = new TPageTree(this);
    tree_->setObjectName("tvPages");
    tree_->setHeaderHidden(true);
    tree_->setUniformRowHeights(true);
    tree_->setItemDelegate(new TItemHeight(tree_));
    // The tree asks the window on each event, so locking follows the pages' state without being
    // updated.
    tree_->Locked = [this] { return TreeLocked(); };
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) { TreeSelectionChanged(current, previous); });

    pageArea_ = new QStackedWidget(this);
    pageArea_->setObjectName("pnlPage");
    // Index 0 is the empty widget that ShowPage(nullptr) shows.
    pageArea_->addWidget(new QWidget(pageArea_));  // no page
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->addWidget(tree_);
    splitter_->addWidget(pageArea_);
    // The tree keeps its width when the window is resized; the page area takes the change.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setChildrenCollapsible(false);

    auto* resultPanel = new QGroupBox(this);
    resultPanel->setObjectName("pnlResult");
    edtResult_ = ResultField("edtResult", resultPanel);
    edtTxData_ = ResultField("edtTxData", resultPanel);
    edtRxData_ = ResultField("edtRxData", resultPanel);
    edtTime_ = ResultField("edtTime", resultPanel);
    edtTime_->setMaximumWidth(120);
    btnProperties_ = new QPushButton("Настройка свойств", resultPanel);
    btnProperties_->setObjectName("btnProperties");
    btnClose_ = new QPushButton("Закрыть", resultPanel);
    btnClose_->setObjectName("btnClose");
    auto* grid = new QGridLayout(resultPanel);
    grid->addWidget(new QLabel("Результат:", resultPanel), 0, 0);
    grid->addWidget(edtResult_, 0, 1);
    grid->addWidget(new QLabel("Передано:", resultPanel), 1, 0);
    grid->addWidget(edtTxData_, 1, 1);
    grid->addWidget(new QLabel("Принято:", resultPanel), 2, 0);
    grid->addWidget(edtRxData_, 2, 1);
    grid->addWidget(new QLabel("Время:", resultPanel), 3, 0);
    grid->addWidget(edtTime_, 3, 1, Qt::AlignLeft);
    grid->addWidget(btnProperties_, 0, 2);
    grid->addWidget(btnClose_, 3, 2);
    grid->setColumnStretch(1, 1);
    connect(btnProperties_, &QPushButton::clicked, this, [this] { ShowProperties(); });
    connect(btnClose_, &QPushButton::clicked, this, &QWidget::close);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(splitter_, 1);
    layout->addWidget(resultPanel);
    setCentralWidget(central);

    // Settings the driver could not take from its file are said once, when the driver has read
    // them; the driver may be created on a worker, so the message is shown on the GUI thread.
    QPointer<TfmMain> self(this);
    // Queueing on qApp puts the message on the GUI thread whatever thread calls. The QPointer
    // drops a warning that arrives after the window is gone.
    Device()->SetSettingsWarningHandler([self](const std::string& warning) {
        QMetaObject::invokeMethod(
            qApp,
            [self, text = QString::fromStdString(warning)] {
                if (self) TUserDialogs::ShowError(self, text);
            },
            Qt::QueuedConnection);
    });

    // Measures from startup until the first NoteStart.
    started_.start();
    CreatePages();
    resize(960, 680);
    LoadWindowState();
}

TfmMain::~TfmMain() {
    // Jobs are stopped before anything else is released. State is saved only if closeEvent has not
    // saved it already.
    for (TAppPage* page : pages_.Items()) page->StopJobs();
    if (!stateSaved_) SaveState();
    ReleaseOperationThread();
    // The pages go before the console model their pages refer to.
    std::vector<TAppPage*> pages = pages_.Items();
    for (TAppPage* page : pages) delete page;
    // The device goes last, after no page is left to use it.
    ReleaseDevice();
}

void TfmMain::CreatePages() {
    // In the order the program has always created them.
    fmArchive_ = new TfmArchive(this);
    fmDeviceTest_ = new TfmDeviceTest(this);
    fmDump_ = new TfmDump(this);
    fmCreateDocuments_ = new TfmCreateDocuments(this);
    fmStatus_ = new TfmStatus(this);
    fmControlTape_ = new TfmControlTape(this);
    fmRegistration_ = new TfmRegistration(this);
    fmDumpReport_ = new TfmDumpReport(this);
    fmLinkTest_ = new TfmLinkTest(this);
    fmInterfaceParams_ = new TfmInterfaceParams(this);
    fmDocument_ = new TfmDocument(this);
    fmMemReport_ = new TfmMemReport(this);
    for (TAppPage* page : {fmArchive_, fmDeviceTest_, fmDump_, fmCreateDocuments_, fmStatus_, fmControlTape_,
                           fmRegistration_, fmDumpReport_, fmLinkTest_, fmInterfaceParams_, fmDocument_,
                           fmMemReport_})
        RegisterPage(page);
}

void TfmMain::RegisterPage(TAppPage* page) {
    // These handlers ignore which page sent the signal; the panel always shows the device's latest
    // result.
    connect(page, &TAppPage::OnStart, this, [this] { NoteStart(); });
    connect(page, &TAppPage::OnDone, this, [this] { ShowResult(); });
    connect(page, &TAppPage::JobChanged, this, [this] { UpdateJobState(); });
    pages_.Add(page);
    pageArea_->addWidget(page);
    page->hide();
    // Each page's state is restored as soon as it is registered. This also covers command pages
    // that BuildTree creates later.
    auto storage = OpenFormStorage(page->FormName());
    page->LoadState(*storage);
}

QTreeWidgetItem* TfmMain::AddRootNode(const QString& caption) {
    auto* item = new QTreeWidgetItem(tree_, QStringList{caption});
    QIcon icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    // Root nodes show a closed folder, and an open folder while selected.
    icon.addPixmap(style()->standardIcon(QStyle::SP_DirOpenIcon).pixmap(16), QIcon::Selected);
    item->setIcon(0, icon);
    return item;
}

void TfmMain::AddPageNode(QTreeWidgetItem* parent, TAppPage* page) {
    auto* item = new QTreeWidgetItem(parent, QStringList{page->Caption()});
    QIcon icon = page->GetIcon();
    // A page without its own icon gets the standard file icon.
    item->setIcon(0, icon.isNull() ? style()->standardIcon(QStyle::SP_FileIcon) : icon);
    // nodePages_ maps each tree item to its page and is rebuilt together with the tree.
    nodePages_[item] = page;
}

void TfmMain::BuildTree() {
    treeBuilt_ = true;
    // The simple interface leaves out the archive page and the whole "Все команды" branch.
    bool simple = Settings().SimpleInterface;
    {
        // Signals are blocked, so clearing and refilling the tree fires no currentItemChanged that
        // would switch pages halfway.
        QSignalBlocker block(tree_);
        tree_->clear();
        nodePages_.clear();
        QTreeWidgetItem* service = AddRootNode("Сервис");
        for (TAppPage* page : {fmDeviceTest_, fmDump_, fmDumpReport_, fmMemReport_}) AddPageNode(service, page);
        QTreeWidgetItem* commands = AddRootNode("Команды");
        AddPageNode(commands, fmStatus_);
        if (!simple) AddPageNode(commands, fmArchive_);
        for (TAppPage* page : {fmRegistration_, fmDocument_, fmCreateDocuments_, fmControlTape_, fmInterfaceParams_,
                               fmLinkTest_})
            AddPageNode(commands, page);
        if (!simple) {
            QTreeWidgetItem* all = AddRootNode("Все команды");
            // Depth first in catalogue order; a group gives its entries, not a node of its own.
            std::function<void(TCrCommands&)> walk = [&](TCrCommands& list) {
                for (auto& entry : list) {
                    if (entry->Commands().Count() > 0) {
                        walk(entry->Commands());
                        continue;
                    }
                    // consolePages_ is keyed by catalogue entry, so each command page is created
                    // and registered once. A rebuild after a settings change reuses that page
                    // under a new node.
                    TfmCommand*& page = consolePages_[entry.get()];
                    if (page == nullptr) {
                        page = new TfmCommand(*entry, this);
                        RegisterPage(page);
                    }
                    AddPageNode(all, page);
                }
            };
            walk(model_->Commands());
        }
        tree_->expandAll();
    }
    // Called after the blocker ends, because the blocked itemExpanded signals from expandAll did
    // not fit the column.
    tree_->FitColumn();
    // The page shown stays while the tree is locked; else the device check is shown.
    TAppPage* target = TreeLocked() && pages_.Current ? pages_.Current : fmDeviceTest_;
    SelectPage(target);
}

void TfmMain::SelectPage(TAppPage* page) {
    // Takes the first node of the page. The item is set with signals blocked, so
    // TreeSelectionChanged is not re-entered. A page with no node, such as the archive in the
    // simple interface, leaves the area empty.
    for (const auto& [item, itemPage] : nodePages_) {
        if (itemPage != page) continue;
        {
            QSignalBlocker block(tree_);
            tree_->setCurrentItem(item);
        }
        ShowPage(page);
        return;
    }
    ShowPage(nullptr);
}

void TfmMain::TreeSelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    // Root nodes have no page, which gives nullptr and the empty area.
    auto it = current ? nodePages_.find(current) : nodePages_.end();
    TAppPage* page = it != nodePages_.end() ? it->second : nullptr;
    if (page != pages_.Current && TreeLocked()) {
        // Back to the node of the page shown, once the tree has finished its own handling.
        QTimer::singleShot(0, this, [this, previous] {
            QSignalBlocker block(tree_);
            for (const auto& [item, itemPage] : nodePages_)
                if (itemPage == pages_.Current && pages_.Current) return tree_->setCurrentItem(item);
            for (int i = 0; i < tree_->topLevelItemCount(); ++i)
                if (tree_->topLevelItem(i) == previous) return tree_->setCurrentItem(previous);
        });
        return;
    }
    ShowPage(page);
}

void TfmMain::ShowPage(TAppPage* page) {
    // Choosing the page already shown neither deactivates nor activates it again.
    if (page == pages_.Current) return;
    if (TAppPage* old = pages_.Current) {
        try {
            // A failing Deactivate is reported but does not stop the switch.
            old->Deactivate();
        } catch (...) {
            ShowException(this, std::current_exception());
        }
    }
    pages_.Current = page;
    if (page == nullptr) {
        pageArea_->setCurrentIndex(0);
        return;
    }
    pageArea_->setCurrentWidget(page);
    try {
        page->Activate();
    } catch (...) {
        ShowException(this, std::current_exception());
    }
}

TAppPage* TfmMain::FindPage(const QString& caption) const {
    // Returns the first page with that caption, or nullptr.
    for (TAppPage* page : pages_.Items())
        if (page->Caption() == caption) return page;
    return nullptr;
}

void TfmMain::NoteStart() { started_.restart(); }

// Code and description come from the device's last command, and the bytes are shown as hex. If the
// device throws, the error text replaces the result and the byte fields are cleared. The time, in
// ms since the last NoteStart, is set either way.
void TfmMain::ShowResult() {
    try {
        ICrDevicePtr device = Device();
        int32_t code = device->ResultCode();
        edtResult_->setText(QString::fromStdString(Format("%d, %s", code, device->ResultDescription().c_str())));
        edtTxData_->setText(QString::fromStdString(StrToHex(device->TxData())));
        edtRxData_->setText(QString::fromStdString(StrToHex(device->RxData())));
    } catch (...) {
        edtResult_->setText(ErrorText(std::current_exception()));
        edtTxData_->clear();
        edtRxData_->clear();
    }
    edtTime_->setText(QString::number(started_.elapsed()));
}

bool TfmMain::AnyJobRunning() const {
    // Unlike TreeLocked, this counts every running page job. The link test runs without locking
    // the tree, yet it still disables the settings actions.
    if (GeneratorRunning || OperationThread().Busy()) return true;
    for (TAppPage* page : pages_.Items())
        if (page->JobRunning()) return true;
    return false;
}

bool TfmMain::TreeLocked() const {
    if (GeneratorRunning) return true;
    for (TAppPage* page : pages_.Items())
        if (page->LocksTree()) return true;
    return false;
}

void TfmMain::UpdateJobState() {
    bool free = !AnyJobRunning();
    btnProperties_->setEnabled(free);
    actProperties_->setEnabled(free);
    actAppSettings_->setEnabled(free);
}

bool TfmMain::NoJobRunning() {
    if (!AnyJobRunning()) return true;
    TUserDialogs::ShowError(this, JobRunningText);
    return false;
}

void TfmMain::ShowProperties() {
    // The property page changes the connection and closes it when it ends.
    if (!NoJobRunning()) return;
    // Restarting the timer makes the panel time the properties dialog.
    NoteStart();
    try {
        Device()->ShowProperties();
    } catch (...) {
        ShowException(this, std::current_exception());
    }
    ShowResult();
    // If the link test page is shown, it re-reads the connection text, which may have changed.
    if (pages_.Current == fmLinkTest_) fmLinkTest_->Activate();
}

void TfmMain::EditAppSettings() {
    if (!NoJobRunning()) return;
    // The tree is rebuilt only when the settings dialog reports a change.
    if (EditSettings(Settings(), this)) BuildTree();
}

void TfmMain::ShowAbout() {
    TfmAppAbout about(this);
    about.exec();
}

void TfmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The tree is built once, on the first show.
    if (!treeBuilt_) BuildTree();
}

void TfmMain::closeEvent(QCloseEvent* event) {
    // A page may hold work not kept yet (a dump read but not saved): it asks first.
    for (TAppPage* page : pages_.Items()) {
        // The first page that refuses cancels the close, before any page's jobs are stopped.
        if (!page->CanClose()) {
            event->ignore();
            return;
        }
    }
    for (TAppPage* page : pages_.Items()) page->StopJobs();
    // Sets stateSaved_, so the destructor does not save a second time.
    SaveState();
    QMainWindow::closeEvent(event);
}

void TfmMain::SaveState() {
    stateSaved_ = true;
    {
        auto storage = OpenFormStorage("TfmMain");
        storage->setValue("Geometry", saveGeometry());
        // Falls back to the default width when the splitter has no sizes.
        storage->setValue("TreeWidth", splitter_->sizes().value(0, DefaultTreeWidth));
    }
    for (TAppPage* page : pages_.Items()) {
        auto storage = OpenFormStorage(page->FormName());
        page->SaveState(*storage);
    }
}

void TfmMain::LoadWindowState() {
    auto storage = OpenFormStorage("TfmMain");
    QByteArray geometry = storage->value("Geometry").toByteArray();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
    bool ok = false;
    int treeWidth = storage->value("TreeWidth").toInt(&ok);
    // A stored "abc" or 30 becomes 270. The page area gets the rest but at least 200 px, so a 400
    // px window gives 270 and 200 and the splitter then adjusts.
    if (!ok || treeWidth < 50) treeWidth = DefaultTreeWidth;
    splitter_->setSizes({treeWidth, std::max(200, width() - treeWidth)});
}

}  // namespace cronal::tst
