// folixa-serve's script, put into every page it serves: it listens to the server's events,
// reloads the page when its file changed, swaps stylesheets in place, and shows the build's
// findings over the page in a shadow root, where the page's own styles do not reach.
(() => {
  'use strict';
  if (window.__folixaServe) return;
  window.__folixaServe = true;

  const EVENTS = '/__folixa/events';

  // A URL as the server names the files that changed: decoded, a folder as its index.html.
  const served = (url) => {
    try {
      const parsed = new URL(url, location.href);
      if (parsed.origin !== location.origin) return null;
      return decodeURIComponent(parsed.pathname);
    } catch {
      return null;
    }
  };
  const withIndex = (path) => (path && path.endsWith('/') ? path + 'index.html' : path);

  const showsChanged = (changed) => {
    const page = served(location.href);
    if (changed.has(page) || changed.has(withIndex(page))) return true;
    // Scripts and images it uses: a page cannot take those in place.
    const used = [...document.scripts].map((s) => s.src)
      .concat([...document.images].map((i) => i.currentSrc || i.src));
    return used.some((url) => url && changed.has(served(url)));
  };

  const swapStylesheets = (changed) => {
    for (const link of document.querySelectorAll('link[rel~="stylesheet"]')) {
      if (!changed.has(served(link.href))) continue;
      const fresh = link.cloneNode();
      const url = new URL(link.href);
      url.searchParams.set('folixa', String(Date.now()));
      fresh.href = url.href;
      const drop = () => link.remove();
      fresh.addEventListener('load', drop);
      fresh.addEventListener('error', drop);
      link.after(fresh);
    }
  };

  // The overlay.
  let overlay = null;
  const STYLE = `
    :host { all: initial; }
    .backdrop { position: fixed; inset: 0; z-index: 2147483647; overflow: auto;
      background: rgba(16, 16, 16, 0.82); font: 14px/1.45 ui-monospace, Menlo, Consolas, monospace;
      color: #e8e8e8; }
    .panel { max-width: 980px; margin: 32px auto; background: #1d1f21; border-radius: 6px;
      border-top: 5px solid #e5484d; box-shadow: 0 10px 40px rgba(0,0,0,.5); padding: 18px 22px; }
    .panel.warning { border-top-color: #f5a524; }
    header { display: flex; align-items: baseline; gap: 12px; margin-bottom: 14px; }
    h1 { font-size: 16px; margin: 0; flex: 1; color: #fff; }
    button { font: inherit; background: #333; color: #eee; border: 1px solid #555;
      border-radius: 4px; padding: 2px 10px; cursor: pointer; }
    button:hover { background: #444; }
    .finding { margin: 0 0 14px; }
    .note { margin: 8px 0 0 22px; }
    .gutter { color: #777; }
    .place { color: #8ab4f8; text-decoration: none; }
    a.place:hover { text-decoration: underline; }
    .severity { font-weight: bold; margin: 0 6px; }
    .severity.error { color: #ff6b6b; }
    .severity.warning { color: #f5a524; }
    .severity.note { color: #6cb6ff; }
    pre { margin: 6px 0 0; padding: 8px 10px; background: #111; border-radius: 4px;
      overflow-x: auto; white-space: pre; }
    .caret { color: #5fd75f; }
    details { margin-top: 10px; }
    summary { cursor: pointer; color: #aaa; }
  `;

  const element = (tag, className, text) => {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  };

  const hideFindings = () => {
    if (overlay) overlay.remove();
    overlay = null;
  };

  const showFindings = (event) => {
    hideFindings();
    const host = document.createElement('folixa-overlay');
    const root = host.attachShadow({ mode: 'open' });
    root.appendChild(element('style', '', STYLE));
    const backdrop = element('div', 'backdrop');
    const findings = event.findings || [];
    const failed = event.failed || findings.some((f) => f.severity === 'error');
    const panel = element('div', failed ? 'panel' : 'panel warning');
    const header = element('header');
    // Errors and warnings: the notes that go with them are no findings of their own.
    const counted = event.count ?? findings.filter((f) => f.severity !== 'note').length;
    const count = counted === 1 ? '1 hallazgo' : `${counted} hallazgos`;
    header.appendChild(element('h1', '',
      `folixa-serve: la construcción ${event.status || ''}, ${count}`));
    const close = element('button', 'close', 'Cerrar');
    close.title = 'Cerrar hasta la próxima construcción';
    close.addEventListener('click', hideFindings);
    header.appendChild(close);
    panel.appendChild(header);
    // A place, what is said of it, and its line after a gutter with its number, as the
    // build printed it.
    const said = (finding, className) => {
      const item = element('div', className);
      const placeText = `${finding.file}:${finding.line}:${finding.col}`;
      const place = element(finding.link ? 'a' : 'span', 'place', placeText);
      if (finding.link) place.href = finding.link;
      item.appendChild(place);
      item.appendChild(element('span', `severity ${finding.severity}`, finding.severity));
      item.appendChild(element('span', 'text', finding.text));
      if (finding.source || finding.caret) {
        const number = finding.sourceLine ? String(finding.sourceLine) : '';
        const width = Math.max(number.length, 1);
        const code = element('pre', 'source');
        code.appendChild(element('span', 'gutter', `${number.padStart(width)} | `));
        code.appendChild(document.createTextNode(`${finding.source}\n`));
        code.appendChild(element('span', 'gutter', `${' '.repeat(width)} | `));
        code.appendChild(element('span', 'caret', finding.caret));
        item.appendChild(code);
      }
      return item;
    };
    for (const finding of findings) {
      const item = said(finding, 'finding');
      for (const note of finding.notes || []) item.appendChild(said(note, 'note'));
      panel.appendChild(item);
    }
    if (event.output && event.output.trim() !== '') {
      const details = element('details', 'output');
      details.open = findings.length === 0;
      details.appendChild(element('summary', '', 'Resto de la salida de la orden'));
      details.appendChild(element('pre', '', event.output));
      panel.appendChild(details);
    }
    backdrop.appendChild(panel);
    root.appendChild(backdrop);
    document.documentElement.appendChild(host);
    overlay = host;
  };

  // The events. The browser reconnects by itself after the server went away; a refusal
  // (too many streams at once) ends the stream for good, so then this script tries again.
  let wasOpen = false;
  let lost = false;
  const onMessage = (message) => {
    let event;
    try {
      event = JSON.parse(message.data);
    } catch {
      return;
    }
    const changed = new Set(event.paths || []);
    switch (event.kind) {
      case 'reload':
        if (showsChanged(changed)) location.reload();
        else swapStylesheets(changed);
        break;
      case 'stylesheets':
        swapStylesheets(changed);
        break;
      case 'findings':
        showFindings(event);
        break;
      case 'clear':
        hideFindings();
        break;
      default:
        break;
    }
  };
  const listen = () => {
    const source = new EventSource(EVENTS);
    source.addEventListener('open', () => {
      // Back after the server went away: what it serves now may be newer than this page.
      if (wasOpen && lost) location.reload();
      wasOpen = true;
      lost = false;
    });
    source.addEventListener('error', () => {
      lost = true;
      if (source.readyState === EventSource.CLOSED) setTimeout(listen, 3000);
    });
    source.addEventListener('message', onMessage);
  };
  listen();
})();
