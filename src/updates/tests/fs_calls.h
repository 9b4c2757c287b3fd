#ifndef VELMS_UPDATES_TESTS_FS_CALLS_H
#define VELMS_UPDATES_TESTS_FS_CALLS_H
/* The test program's file-system calls that change the disk, interposed (fs_calls.c). */

#ifdef __cplusplus
extern "C" {
#endif

/* From now on every call that changes the disk is counted (from 1). kill_before: the process ends
 * by SIGKILL just before that call (0: never). cross_root: a rename or link between a path under
 * this folder and one outside it fails with EXDEV (NULL or empty: none). fail_root, fail_errno: a
 * call on a path under this folder fails with this errno (0: none); with data_only only the calls
 * that write data (write, ftruncate, fallocate, sendfile, copy_file_range) fail. */
void velms_calls_arm(long kill_before, const char* cross_root, const char* fail_root, int fail_errno, int data_only);
/* While armed: every hard link fails with EPERM, as on a file system without them. */
void velms_calls_refuse_links(void);
void velms_calls_disarm(void);
/* The calls counted since the last arming. */
long velms_calls_counted(void);

#ifdef __cplusplus
}
#endif

#endif
