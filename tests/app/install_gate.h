// The events between the service tests and the gated variant of the program.
#pragma once

// Set by the program when its installation worker reaches the gate.
constexpr const wchar_t* InstallReachedEventName = L"VantrelTestInstallReached";
// Held unset by the test while the installation is to wait.
constexpr const wchar_t* InstallGateEventName = L"VantrelTestInstallGate";
