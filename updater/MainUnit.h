// The Updater's progress window: four step labels, an arrow beside the current
// step, the looping animation. It sets up the run log and hands the work to the worker.
#pragma once

#include "Form.h"
#include "InstallationFactsUnit.h"
#include "LoggerHandlersUnit.h"

#include <memory>
#include <string>

class TMainForm : public TForm {
public:
    explicit TMainForm(const TCommandLine& commandLine);
    ~TMainForm() override;

    std::string SourceDir;
    std::string DestDir;
    bool IsPostgresInstallation = false;
    // False when the window's set-up failed: the upgrade must not run.
    bool Ready = false;

    TControl* Label1;
    TControl* Label2;
    TControl* Label3;
    TControl* Label4;

    // Marks the step that begins: bold (earlier steps stay bold), the arrow beside it; window thread.
    void NextStep(TControl* ALabel);
    void HideArrow();
    // Ends the program with this exit code once the loop has ended; window thread.
    void Finish(int exitCode);
    int ExitCode() const { return FExitCode; }
    // Waits (a while at most) until the worker has ended and freed what it holds: ending the
    // process under it could stop it inside the heap and hang or break the process's exit.
    void WaitForWorker() const;
    void Show() override;

protected:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void FormCreate();
    void FormShow();
    void SetupRunLog();
    void LogOldProduct();

    TCommandLine FCommandLine;
    std::unique_ptr<TFileLoggerHandler> FLogHandler;
    HFONT FBoldFont = nullptr;
    int FExitCode = 0;
    HANDLE FWorkerEnded = nullptr;
};

TMainForm* MainForm();
