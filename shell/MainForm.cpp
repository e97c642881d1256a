#include "MainForm.h"

#include "ErrorGuard.h"
#include "OneRemoverFrame.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

TFrmMain::TFrmMain(IPrompts& prompts, QWidget* parent) : QMainWindow(parent), FPrompts(prompts)
{
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("Vandrel"));
    setMinimumSize(590, 335);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(StatusBar1); // QMainWindow shows every status tip there, and clears it over a control without one

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    tsOne = new QWidget(PageControl1);
    tsOne->setObjectName(QStringLiteral("tsOne"));
    FrameOneRemover1 = new TFrameOneRemover(prompts, tsOne);
    auto* oneLayout = new QVBoxLayout(tsOne);
    oneLayout->setContentsMargins(0, 0, 0, 0);
    oneLayout->addWidget(FrameOneRemover1);
    PageControl1->addTab(tsOne, QStringLiteral("Vandrel"));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("MainClient"));
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(2, 2, 2, 2);
    centralLayout->addWidget(PageControl1);
    setCentralWidget(central);

    CreateMenu();
    resize(599, 417 + menuBar()->sizeHint().height() + StatusBar1->sizeHint().height());

    FrameOneRemover1->InitFrame();
}

void TFrmMain::CreateMenu()
{
    File1 = menuBar()->addMenu(QStringLiteral("File"));
    File1->setObjectName(QStringLiteral("File1"));
    Open1 = File1->addAction(QStringLiteral("&Open XML file"));
    Open1->setObjectName(QStringLiteral("Open1"));
    connect(Open1, &QAction::triggered, this, &TFrmMain::Open1Click);
    N1 = File1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Exit1 = File1->addAction(QStringLiteral("Exit"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    connect(Exit1, &QAction::triggered, this, &TFrmMain::Exit1Click);
}

void TFrmMain::SetResultWindows(TFrmResult& frmResult, TFrmDupRemovedResult& frmDupRemovedResult)
{
    FrameOneRemover1->SetResultWindows(frmResult, frmDupRemovedResult);
}

void TFrmMain::Open1Click()
{
    Guarded(FPrompts, this, [this] {
        PageControl1->setCurrentWidget(tsOne); // the page receiving the file is in view before the dialog opens
        FrameOneRemover1->OpenXmlDialog();
    });
}

void TFrmMain::Exit1Click()
{
    close();
}

void TFrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TFrmMain::FormShow()
{
    PageControl1->setCurrentWidget(tsOne);
    FrameOneRemover1->setFocus(); // a frame that cannot take the focus is simply left without it
}
