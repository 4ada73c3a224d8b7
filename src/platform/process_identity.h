#pragma once

#include <string>

// Which program this process and the one that started it run, as the system tells it.
namespace murmex::platform
{

// The path of the program this process runs (UTF-8), read from the system before Qt can tell it; empty where the
// system cannot tell without Qt.
std::string own_program();

// The process that started this one when it runs the program at `program` (UTF-8): the widget that opened the
// settings window. 0 when it runs another program, or where the system cannot tell.
long long parent_running(const std::string &program);

} // namespace murmex::platform
