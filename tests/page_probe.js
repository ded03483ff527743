// Appended to a copy of a work folder's page by tests/page_test.cpp, which
// opens it in headless Chromium: once every thumbnail has loaded or
// failed, it writes what the page shows into <pre id=probe>, a line a
// thing, fields apart by tabs, each percent-encoded.
window.addEventListener('load', async function () {
	var out = [];
	function put() {
		out.push(Array.prototype.map.call(arguments, function (f) { return encodeURIComponent(String(f)); }).join('\t'));
	}
	try {
		await look(put);
	} catch (e) {
		put('error', e.message);
	}
	var pre = document.createElement('pre');
	pre.id = 'probe';
	pre.textContent = out.join('\n');
	document.body.appendChild(pre);
});

async function look(put) {
	var imgs = Array.prototype.slice.call(document.images);
	imgs.forEach(function (i) { i.loading = 'eager'; });
	await Promise.all(imgs.map(function (i) {
		return i.complete ? null : new Promise(function (done) { i.onload = i.onerror = done; });
	}));
	document.querySelectorAll('.o').forEach(function (o) {
		var h = o.querySelector('h4').textContent;
		put('original', o.id, h, o.querySelector('p').textContent);
		o.querySelectorAll('figure').forEach(function (f) {
			var i = f.querySelector('img'), a = f.querySelector('a');
			put('figure', o.id, a.textContent, f.querySelector('figcaption').textContent, f.className,
			    i.complete && i.naturalWidth > 0 ? i.naturalWidth + 'x' + i.naturalHeight : 'broken',
			    a.getAttribute('href'));
		});
	});
	document.querySelectorAll('.palette').forEach(function (p) {
		p.querySelectorAll('.swatches i').forEach(function (s, n) {
			var b = s.getBoundingClientRect();
			put('swatch', p.id, n, getComputedStyle(s).backgroundColor, s.className, s.title,
			    Math.round(b.left + b.width / 2 + scrollX), Math.round(b.top + b.height / 2 + scrollY));
		});
		put('users', p.id, Array.prototype.map.call(p.querySelectorAll('.users a'),
		                                            function (a) { return a.getAttribute('href'); }).join(' '));
	});
	var figures = document.querySelectorAll('figure'), box = document.getElementById('filter');
	put('filterbox', box.hidden ? 'hidden' : 'shown');
	['kface', 'MULTI', 'nothing-like-it', ''].forEach(function (q) {
		box.value = q;
		box.dispatchEvent(new Event('input'));
		put('filter', q, Array.prototype.filter.call(figures, function (f) { return f.offsetParent !== null; }).length);
	});
	put('scripts', document.scripts.length);
	put('alerted', window.alerted);
	put('injected', document.querySelectorAll('[onerror],[onload]').length);
	put('height', document.documentElement.scrollHeight);
}
