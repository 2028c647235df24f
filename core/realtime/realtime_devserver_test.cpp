#include "core/realtime/realtime_connection.h"
