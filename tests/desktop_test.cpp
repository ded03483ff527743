// The pickers for real, in a virtual X display: Wine's file-open dialog for
// the Windows program, zenity's for the Linux one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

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
		x_display();
		disc = t / "disc";
		make_dir(disc);
		write_file(disc + "/00QZT1.BIN", make_catalogue(1, {}, {}));
		write_file(disc + "/SKY01.BG", make_background(8, gradient));
	}
	// Gives window id the focus, then types text into its focused field
	// (unless text is empty) and presses key; again while the window stays
	// open, since a dialog just mapped, or a file chooser completing what
	// was typed, may swallow keys.
	void answer(const std::string &id, const std::string &text, const char *key, bool location = false)
	{
		for (int attempt = 0; attempt < 5 && window_exists(id); attempt++) {
			xdo({"windowfocus", id});
			std::this_thread::sleep_for(std::chrono::milliseconds(700));
			if (!text.empty()) {
				if (location)
					xdo({"key", "ctrl+l"});
				xdo({"key", "ctrl+a"});
				xdo({"type", "--delay", "60", text});
				std::this_thread::sleep_for(std::chrono::milliseconds(500));
			}
			xdo({"key", key});
			for (int i = 0; i < 25 && window_exists(id); i++)
				std::this_thread::sleep_for(std::chrono::milliseconds(200));
		}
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

	child c = start_wine(exe, {}, o);
	std::string id = wait_window("Open", 120);
	ASSERT_FALSE(id.empty()) << "no dialog appeared";
	answer(id, "", "Escape");
	run_result r = finish(c);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");

	c = start_wine(exe, {}, o);
	id = wait_window("Open", 120);
	ASSERT_FALSE(id.empty()) << "no dialog appeared";
	answer(id, "D:\\SKY01.BG", "Return");
	r = finish(c);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "D:\\SKY01.BG\r\n");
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

	child c = start(exe, {}, o);
	std::string id = wait_window("qzt2bmp", 60);
	ASSERT_FALSE(id.empty()) << "no dialog appeared";
	answer(id, "", "Escape");
	run_result r = finish(c);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");

	c = start(exe, {}, o);
	id = wait_window("qzt2bmp", 60);
	ASSERT_FALSE(id.empty()) << "no dialog appeared";
	answer(id, disc + "/SKY01.BG", "Return", true);
	r = finish(c);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, disc + "/SKY01.BG\n");
	EXPECT_EQ(decode(t / "bin/SKY01.BMP").width, 8);
}
