// The data-access layer as the program uses it: the default session, its
// databases and their queries, over ODBC.
#pragma once

#include "platform/data/DataError.h"
#include "platform/data/Database.h"
#include "platform/data/Query.h"
#include "platform/data/Session.h"
