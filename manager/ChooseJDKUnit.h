// The Choose JDK dialog: probes a runtime folder with vmtest.jar, lists the VM
// types that hold a jvm.dll and, on OK, points Procrun's Jvm value at one.
#pragma once

#include "Form.h"

#include <memory>
#include <string>
#include <vector>

// Appends "<folder>\<name>" (one backslash between) for every subfolder of folder.
void ListSubfolders(const std::wstring& folder, std::vector<std::wstring>& list);

class TChooseJDKForm : public TForm {
public:
    // Created for one use, modal over owner; ShowModal ends with IDOK once the Jvm value was written.
    explicit TChooseJDKForm(HWND owner);
    ~TChooseJDKForm() override;

    // What the probe numbered `generation` found (on the window thread): taken only while it is
    // still the probe of the path shown, else dropped. `folders` are the VM-type folders holding a jvm.dll.
    void ProbeEnded(unsigned generation, bool found, const std::wstring& output,
                    const std::vector<std::wstring>& folders);

protected:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void TntFormCreate();
    void Timer1Timer();
    void EditJDKPathChange();
    void ButtonChooseDirClick();
    void OkButtonClick();
    void DefaultButtonClick();
    // The user confirmed the path (Enter, OK, the folder picker, Use default) or the dialog
    // opened on the service's runtime: it is probed now, unless it is empty.
    void ConfirmPath();
    // Starts the probe of the path as it stands now, on a worker.
    void StartProbe();
    // Lists the folders by their VM type and selects the preferred one.
    void FillComboJVM(const std::vector<std::wstring>& folders);

    TControl* TntLabel1;
    TControl* EditJDKPath;
    TControl* ButtonChooseDir;
    TControl* TntLabel3;
    TControl* MemoJDKInfo;
    TControl* TntLabel2;
    TListControl* ComboJVM;
    TControl* DefaultButton;
    TControl* OkButton;
    TControl* CancelButton;

    // The lower-case VM-type folders holding a jvm.dll, parallel to ComboJVM's entries.
    std::vector<std::wstring> _dllPath;
    // The probe of the path shown found a runtime (false while it runs).
    bool _JDKFound = false;
    // Off while the form itself sets the path, so that setting it does not probe twice.
    bool FPathChangeAttached = true;
    // The path shown was confirmed (and probed, unless empty) since it last changed.
    bool FPathConfirmed = false;
    // Counts the path's changes; a probe's result counts only for the change it was started for.
    unsigned FProbeGeneration = 0;
    // Where the probes hand their results; cleared when the dialog goes, so a late one is dropped.
    std::shared_ptr<TChooseJDKForm*> FProbeTarget;
    // The service's own VM-type folder, selected when the first probe's result comes in.
    std::wstring FServiceFolder;
    bool FSelectServiceFolder = false;
    // Use default asks for the first VM type once its probe has listed them.
    bool FSelectFirstVm = false;
};
