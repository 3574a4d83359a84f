// A module for the system-call tests of both client modules: at entry 20
// it runs the system call in word 0 of its block "words" with the 13 words
// after it as arguments, and returns the result; entry 0 returns the value
// of its word "version" (the interface's API version); every other entry
// returns 0. Its zero-filled scratch block is "scratch" (65536 bytes: room
// for the biggest records).
#pragma once

#include <string>

namespace client_test {

inline std::string TrapModule()
{
	std::string s = R"(
	.code
vmMain:
	enter 64
	local 72
	load4
	const 20
	eq trap
	local 72
	load4
	const 0
	eq giveVersion
	const 0
	leave 64
giveVersion:
	const version
	load4
	leave 64
trap:
)";
	for (int i = 1; i <= 13; i++)
		s += "\tconst words+" + std::to_string(4 * i) + "\n\tload4\n\targ " + std::to_string(4 + 4 * i) + "\n";
	s += R"(
	const -1
	const words
	load4
	sub
	call
	leave 64
	.data
null: .word 0
version: .word 6
	.bss
words: .space 64
scratch: .space 65536
)";
	return s;
}

} // namespace client_test
