#include "convert.h"

#include "../core/sink.h"
#include "../game/naming.h"
#include "../platform/platform.h"
#include "../run/layout.h"
#include "../run/run.h"
#include "../run/walk.h"
#include "palettes.h"

static const char head[] =
	"Usage: qzt2bmp [OPTION]... [FILE | PATTERN | FOLDER]...\n"
	"Convert the game's textures (.TEX) and backgrounds (.BG) into bitmaps (.BMP,\n"
	"or .PNG with --png).\n"
#ifdef _WIN32
	"Drop files or folders on qzt2bmp.exe, or name them: qzt2bmp.exe D:\\TEX\\*.TEX\n"
	"A folder stands for every file in it. With no argument, a file is asked for.\n"
#else
	"A folder stands for every file in it; a pattern such as 'TEX/*.TEX' may be\n"
	"quoted or left to the shell. With no argument, a file is asked for.\n"
#endif
	"\n";

static const char tail[] =
	"\n"
#ifdef _WIN32
	"Without -o, bitmaps go to the folder that holds qzt2bmp.exe. The catalogue,\n"
	"00QZT1.BIN or 00QZT2.BIN, is looked for in each file's folder and every folder\n"
	"above it, up to the root of its drive: a copied disc finds its own.\n"
#else
	"Without -o, bitmaps go to the folder that holds the program, or to the current\n"
	"folder when it was started through PATH. The catalogue, 00QZT1.BIN or\n"
	"00QZT2.BIN, is looked for in each file's folder and the folders above it.\n"
#endif
	"\n"
	"Exit status: 0 when every argument named a file and the run reached its end\n"
	"(a file that cannot convert says so and is passed over); 1 when an argument\n"
	"named no file, an option was not understood, or a fatal line ended the run.\n";

const program_def qzt2bmp_program = {"qzt2bmp", 0, {&shared_options, &info_options, nullptr}, head, tail};

// Whether an image of w x h of this kind can be written in format f; when
// not, its line names it.
static bool fits(run_context &c, const image_format &f, const std::string &base, size_t w, size_t h, bool indexed)
{
	refusal r = f.refuses(w, h, indexed);
	if (r.refused)
		say(c, r.id, {c.out.dir + base + f.ext, std::to_string(w), std::to_string(h)});
	return !r.refused;
}

void write_image(run_context &c, const image_format &f, const planned_image &p, const file_kind &kind,
                 const unsigned char *data, size_t len, const unsigned char *palette)
{
	bool indexed = kind.px == pixels::indexed;
	size_t w = size_t(p.w), h = size_t(p.h);
	if (!fits(c, f, p.base, w, h, indexed))
		return;
	image img{indexed, w, h, data, len, palette};
	sink s;
	// Each writer's own wording, as the BMP writers have always had it.
	sink_open(s, c.out, p.base + f.ext, indexed ? line::indexed_create_error : line::file_create_error);
	f.put(s, img);
	if (!sink_close(s))
		say(c, line::bitmap_written_twice, {s.path});
}

void convert_file(run_context &c, palette_files &pf, const std::string &source_dir, const std::string &name,
                         const file_kind &kind, const unsigned char *data, size_t size)
{
	const image_format &f = image_formats[c.opts.format];
	std::string stem = stem_of(name);
	if (kind.px == pixels::direct) {
		for (const planned_image &p : plan_background(stem, size).images)
			write_image(c, f, p, kind, data, size, nullptr);
		return;
	}
	texture_layout t;
	if (!lay_out_texture(c, source_dir, name, data, size, t))
		return;
	write_palette_file(c, pf, t, name);
	file_plan plan = plan_of(t, stem, size);
	for (const planned_image &p : plan.images)
		write_image(c, f, p, kind, data + p.at, p.bytes, t.palette);
	tell_too_many(c, plan, name);
}

int run_batch(int argc, char **argv)
{
	run_context c(qzt2bmp_program);
	return guarded_run(c, [&] {
		std::vector<std::string> inputs;
		int status;
		if (!read_command_line(c, argc, argv, inputs, status))
			return status;
		enter_run(c);
		palette_files pf;
		input_walk in(c);
		for (const std::string &input : inputs) {
			open_walk(in, input);
			std::string name, path;
			while (next_file(in, name, path)) {
				// The kind, and whether its bitmap can be written at all, are
				// known from the name and length: nothing is read in vain.
				std::string up = upper(name);
				const file_kind *kind = kind_of(up);
				if (!kind) {
					say(c, line::cannot_convert);
					continue;
				}
				size_t len;
				FILE *f = open_file(c, path, len);
				if (kind->px == pixels::direct &&
				    !fits(c, image_formats[c.opts.format], stem_of(up), background_width(len), bg_rows, false)) {
					fclose(f);
					continue;
				}
				unsigned char *data = read_whole(c, f, path, len);
				convert_file(c, pf, in.source_dir, up, *kind, data, len);
			}
		}
		return c.unmatched ? 1 : 0;
	});
}
