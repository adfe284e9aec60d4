// Resource ids of simhost.exe: the host's own small test dialog.
#ifndef SKYWEAVE_HOST_SIMHOST_RES_H
#define SKYWEAVE_HOST_SIMHOST_RES_H
#define IDD_HOST_TEST 100
#define IDC_TEST_EDIT 101
#define IDC_TEST_CHECK 102
#define IDC_TEST_ASK 103
#define IDC_TEST_DISABLED 104
#define IDC_TEST_HIDDEN 105
#endif
