// The pickers for real, in a virtual X display: Wine's file-open dialog for
// the Windows program, zenity's for the Linux one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "desktop.h"

#ifndef QZT_WINE_EXE
#define QZT_WINE_EXE ""
#endif
#ifndef QZT_WINE_PROBE
#define QZT_WINE_PROBE ""
#endif

struct Pickers : testing::Test {
	temp_dir t;
	std::string disc;
	void SetUp() override
	{
		if (!have("Xvfb") || !have("xdotool"))
			GTEST_SKIP() << "no Xvfb or xdotool";
		ASSERT_FALSE(x_display().empty()) << "Xvfb did not start";
		disc = t / "disc";
		make_dir(disc);
		write_file(disc + "/00QZT1.BIN", make_catalogue(1, {}, {}));
		write_file(disc + "/SKY01.BG", make_background(8, gradient));
	}
	// The Windows program copied into t/winbin, where its bitmaps land, with
	// drive D: mapped to the disc; "" when Wine cannot start.
	std::string wine_program()
	{
		if (wine_prefix().empty())
			return "";
		map_drive_d(disc);
		std::string dir = t / "winbin/";
		make_dir(dir);
		std::string exe = dir + "qzt2bmp.exe";
		write_file(exe, read_bytes(QZT_WINE_EXE));
		chmod(exe.c_str(), 0755);
		return exe;
	}
	// Waits for c's window title (slow to appear under Wine), runs
	// while_open if given, then cancels the window (text empty) or answers
	// it with text. "" once it closed; else what went wrong, c killed.
	std::string respond(const child &c, const std::string &title, const std::string &text, bool location = false,
	                    const std::function<void()> &while_open = {})
	{
		std::string trouble;
		unsigned long id = wait_window(title, 120, c);
		if (!id)
			trouble = exited(c) ? "the program ended before it appeared" : "it did not appear";
		else if (while_open)
			while_open();
		if (id && !answer(id, text, text.empty() ? "Escape" : "Return", location))
			trouble = "it stayed open";
		if (!trouble.empty()) {
			kill_child(c);  // rather than wait for it forever
			trouble = "window " + title + ": " + trouble;
		}
		return trouble;
	}
	// c's status and output once it has ended, a failure if there was
	// trouble; peak_kb is left 0 for comparing.
	run_result outcome(const child &c, const std::string &trouble)
	{
		run_result r = finish(c);
		r.peak_kb = 0;
		if (!trouble.empty())
			ADD_FAILURE() << trouble << "; " << r;
		return r;
	}
	// Starts the program and responds to its dialog.
	run_result pick(const std::function<child()> &launch, const std::string &title, const std::string &text,
	                bool location = false, const std::function<void()> &while_open = {})
	{
		child c = launch();
		return outcome(c, respond(c, title, text, location, while_open));
	}
};

TEST_F(Pickers, WineFileOpenDialog)
{
	if (!*QZT_WINE_EXE || !have("wine"))
		GTEST_SKIP() << "no Windows build or no wine";
	std::string exe = wine_program();
	ASSERT_FALSE(exe.empty()) << "wineboot failed";
	run_opts o;
	o.env = {"DISPLAY=" + x_display()};
	auto launch = [&] { return start_wine(exe, {}, o); };

	EXPECT_EQ(pick(launch, "Open", ""), (run_result{1, "", 0}));
	EXPECT_EQ(pick(launch, "Open", "D:\\SKY01.BG"), (run_result{0, "D:\\SKY01.BG\r\n", 0}));
	EXPECT_EQ(decode(t / "winbin/SKY01.BMP").width, 8);
}

// The file-type box offers backgrounds and textures, then all files, and
// the list holds only the first kind: in any case, since drive D: ignores
// case like a Windows drive, each under its name as on the disc.
TEST_F(Pickers, WineFileOpenDialogListsOnlyBackgroundsAndTextures)
{
	if (!*QZT_WINE_EXE || !*QZT_WINE_PROBE || !have("wine"))
		GTEST_SKIP() << "no Windows build, no probe or no wine";
	std::string exe = wine_program();
	ASSERT_FALSE(exe.empty()) << "wineboot failed";
	write_file(disc + "/README.TXT", bytes{1});
	write_file(disc + "/K_KIHON.PL", make_palette(0));
	write_file(disc + "/Sky03.Bg", make_background(8, gradient));
	write_file(disc + "/XYZ.TEX", bytes(16, 1));
	run_opts o;
	o.env = {"DISPLAY=" + x_display()};
	o.cwd = disc;  // where the dialog opens
	auto launch = [&] { return start_wine(exe, {}, o); };
	std::string shown;
	auto probe = [&] { shown = run_wine(QZT_WINE_PROBE, {}).out; };

	EXPECT_EQ(pick(launch, "Open", "", false, probe), (run_result{1, "", 0}));
	EXPECT_EQ(shown, crlf("type: BG and TEX files (*.BG;*.TEX)\n"
	                      "choice: BG and TEX files (*.BG;*.TEX)\n"
	                      "choice: All files (*.*)\n"
	                      "file: SKY01.BG\n"
	                      "file: Sky03.Bg\n"
	                      "file: XYZ.TEX\n"));
}

// A name typed wrong is refused by the dialog itself, in a message over it,
// and the dialog stays open for another try: the run never sees the name.
TEST_F(Pickers, WineFileOpenDialogRefusesAMissingName)
{
	if (!*QZT_WINE_EXE || !*QZT_WINE_PROBE || !have("wine"))
		GTEST_SKIP() << "no Windows build, no probe or no wine";
	std::string exe = wine_program();
	ASSERT_FALSE(exe.empty()) << "wineboot failed";
	run_opts o;
	o.env = {"DISPLAY=" + x_display()};
	child c = start_wine(exe, {}, o);
	std::string shown;
	auto mistype = [&] {
		unsigned long id = wait_window("Open", 10, c);
		if (!id || !type_into(id, "D:\\KFAEC.TEX", "Return"))
			return;
		for (int i = 0; i < 40 && shown.find("text: ") == std::string::npos; i++) {
			std::this_thread::sleep_for(std::chrono::milliseconds(500));
			shown = run_wine(QZT_WINE_PROBE, {"windows"}).out;
		}
		press_key("Return");  // the message's button
		std::this_thread::sleep_for(std::chrono::milliseconds(1000));
	};
	EXPECT_EQ(outcome(c, respond(c, "Open", "D:\\SKY01.BG", false, mistype)), (run_result{0, "D:\\SKY01.BG\r\n", 0}));
	EXPECT_NE(shown.find("window: Open\r\n"), std::string::npos) << shown;
	EXPECT_NE(shown.find("text: File does not exist\r\n"), std::string::npos) << shown;
}

TEST_F(Pickers, Zenity)
{
	if (!have("zenity"))
		GTEST_SKIP() << "no zenity";
	std::string exe = install_program(t);
	run_opts o;
	o.env = {"DISPLAY=" + x_display()};
	o.unset = {"WAYLAND_DISPLAY"};
	auto launch = [&] { return start(exe, {}, o); };

	EXPECT_EQ(pick(launch, "qzt2bmp", "", true), (run_result{1, "", 0}));
	// The dialog opens in the current folder, so a bare name is found there;
	// the lines, with no terminal to read them in, come in a window after.
	o.cwd = disc;
	child c = launch();
	std::string trouble = respond(c, "qzt2bmp", "SKY01.BG", true);
	if (trouble.empty())
		trouble = respond(c, "qzt2bmp: result", "");
	EXPECT_EQ(outcome(c, trouble), (run_result{0, disc + "/SKY01.BG\n", 0}));
	EXPECT_EQ(decode(t / "bin/SKY01.BMP").width, 8);
}
