/*
 * Holds the application's name as a replaceable pointer to constant text.
 */
#include "base/ApplicationName.h"

const char *theApplicationName = "QuillonPro";
