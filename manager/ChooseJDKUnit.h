// The Choose JDK dialog: probes a runtime folder with vmtest.jar, lists the VM
// types that hold a jvm.dll and, on OK, points Procrun's Jvm value at one.
#pragma once

#include "Form.h"

#include <string>
#include <vector>

// Appends "<folder>\<name>" (one backslash between) for every subfolder of folder.
void ListSubfolders(const std::wstring& folder, std::vector<std::wstring>& list);

class TChooseJDKForm : public TForm {
public:
    // Created for one use, modal over owner; ShowModal ends with IDOK once the Jvm value was written.
    explicit TChooseJDKForm(HWND owner);
    void EnableControls(bool AValue);

protected:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void TntFormCreate();
    void Timer1Timer();
    void EditJDKPathChange();
    void ButtonChooseDirClick();
    void OkButtonClick();
    void DefaultButtonClick();
    // Lists the folders that hold a jvm.dll by their VM type and selects the preferred one.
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
    bool _JDKFound = false;
    // Off while the form itself sets the path, so that setting it does not probe twice.
    bool FPathChangeAttached = true;
};
