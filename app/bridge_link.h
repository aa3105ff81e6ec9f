#pragma once

// The program's IRC connection: started when --irc or the IRC key names an address, its
// events shown as transcript lines on the main thread. It carries no chat line yet.

struct IrcSettings;

// Connects in the background to the settings' server and channel, as the stored URL's
// nickname or the own one mapped for IRC with "_br" after it. Nothing when not enabled.
void StartBridge(const IrcSettings& settings);
// Says QUIT and waits for the connection's end while serving what it sends to the main
// thread (a QUIT's two seconds at most once connected). Nothing when none was started.
void StopBridge();
