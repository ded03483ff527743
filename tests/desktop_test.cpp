// The pickers for real, in a virtual X display: Wine's file-open dialog for
// the Windows program, zenity's for the Linux one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "desktop.h"

#ifndef QZT_WINE_EXE
#define QZT_WINE_EXE ""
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
	// Starts the program, waits for its dialog (slow to appear under Wine),
	// runs while_open, if given, and cancels the dialog (text empty) or
	// answers it with text. Returns the program's status and output;
	// peak_kb is left 0 for comparing.
	run_result pick(const std::function<child()> &launch, const std::string &title, const std::string &text,
	                bool location = false, const std::function<void()> &while_open = {})
	{
		child c = launch();
		unsigned long id = wait_window(title, 120, c);
		std::string trouble;
		if (!id)
			trouble = exited(c) ? "the program ended before its dialog appeared" : "no dialog appeared";
		else if (while_open)
			while_open();
		if (id && !answer(id, text, text.empty() ? "Escape" : "Return", location))
			trouble = "the dialog stayed open";
		if (!trouble.empty())
			kill_child(c);  // rather than wait for it forever
		run_result r = finish(c);
		r.peak_kb = 0;
		if (!trouble.empty())
			ADD_FAILURE() << title << ": " << trouble << "; " << r;
		return r;
	}
};

TEST_F(Pickers, WineFileOpenDialog)
{
	if (!*QZT_WINE_EXE || !have("wine"))
		GTEST_SKIP() << "no Windows build or no wine";
	ASSERT_FALSE(wine_prefix().empty());
	map_drive_d(disc);
	std::string dir = t / "winbin/";
	make_dir(dir);
	std::string exe = dir + "qzt2bmp.exe";
	write_file(exe, read_bytes(QZT_WINE_EXE));
	chmod(exe.c_str(), 0755);
	run_opts o;
	o.env = {"DISPLAY=" + x_display()};
	auto launch = [&] { return start_wine(exe, {}, o); };

	EXPECT_EQ(pick(launch, "Open", ""), (run_result{1, "", 0}));
	EXPECT_EQ(pick(launch, "Open", "D:\\SKY01.BG"), (run_result{0, "D:\\SKY01.BG\r\n", 0}));
	EXPECT_EQ(decode(dir + "SKY01.BMP").width, 8);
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
	EXPECT_EQ(pick(launch, "qzt2bmp", disc + "/SKY01.BG", true), (run_result{0, disc + "/SKY01.BG\n", 0}));
	EXPECT_EQ(decode(t / "bin/SKY01.BMP").width, 8);
}
