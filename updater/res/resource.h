// Resource and control identifiers of the Updater; also read by its tests.
#pragma once

#define IDI_UPDATER 1
#define IDD_UPDATER 100
#define IDB_ARROW 200

#define IDC_LABEL1 1001
#define IDC_LABEL2 1002
#define IDC_LABEL3 1003
#define IDC_LABEL4 1004
#define IDC_ARROWIMAGE 1005
#define IDC_BUTTON1 1006
#define IDC_VIDEO 1007
