-- Neovim's own LSP client on a copy of the example site: open a page, wait for its
-- findings, then definition, hover, completion, signature help, inlay hints, highlights,
-- links, the outlines, and a rename applied to the buffers, written with :wa. Run by check_neovim.sh; prints what it saw, and quits with status 1 on a failure.
local server = os.getenv("FOLIXA_LSP")
local site = os.getenv("SITE")

local function say(text)
  io.stdout:write(text .. "\n")
end

local function fail(text)
  io.stderr:write("neovim: " .. text .. "\n")
  vim.cmd("cquit 1")
end

local published = {}
local client_id = vim.lsp.start_client({
  name = "folixa",
  cmd = { server },
  root_dir = site,
  handlers = {
    ["textDocument/publishDiagnostics"] = function(err, result, ctx, config)
      published[vim.uri_to_fname(result.uri)] = true
      vim.lsp.diagnostic.on_publish_diagnostics(err, result, ctx, config)
    end,
  },
})
if not client_id then fail("the server did not start") end

local function open(name)
  vim.cmd("edit " .. site .. "/" .. name)
  local buffer = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(buffer, client_id)
  return buffer
end

local function request(buffer, method, params)
  local answers = vim.lsp.buf_request_sync(buffer, method, params, 10000)
  if not answers or not answers[client_id] then fail(method .. ": no answer") end
  -- Neovim 0.7 says "error", later versions "err".
  local err = answers[client_id].err or answers[client_id].error
  if err then fail(method .. ": " .. vim.inspect(err)) end
  return answers[client_id].result
end

local function at(buffer, line, character)
  return { textDocument = { uri = vim.uri_from_bufnr(buffer) },
           position = { line = line, character = character } }
end

-- Findings: the page as it stands, then with a misspelt name planted on a line of its own
-- after an accented word.
local page = open("paginas/index.txt")
if not vim.wait(10000, function() return published[site .. "/paginas/index.txt"] end) then
  fail("no findings were published for the page")
end
say("findings on opening: " .. #vim.diagnostic.get(page))
if #vim.diagnostic.get(page) ~= 0 then fail("the example page has findings") end
vim.api.nvim_buf_set_lines(page, 1, 1, false, { "Núm @cabeza;" })
published = {}
vim.wait(10000, function() return published[site .. "/paginas/index.txt"] end)
vim.wait(500, function() return #vim.diagnostic.get(page) > 0 end)
for _, finding in ipairs(vim.diagnostic.get(page)) do
  say(string.format("finding %d:%d %s: %s", finding.lnum + 1, finding.col + 1,
                    finding.code or "", finding.message))
end

-- A quick fix for it, from the finding as Neovim holds it.
local on_line = vim.lsp.diagnostic.get_line_diagnostics(page, 1)
local actions = request(page, "textDocument/codeAction", {
  textDocument = { uri = vim.uri_from_bufnr(page) },
  range = on_line[1].range, context = { diagnostics = on_line } })
if not actions[1] or actions[1].edit.changes[vim.uri_from_bufnr(page)][1].newText ~= "cabecera" then
  fail("code action: " .. vim.inspect(actions))
end
say("quick fix: " .. actions[1].title)

-- References of "cabecera": its definition and every page, opened or not.
local references = request(page, "textDocument/references",
  vim.tbl_extend("force", at(page, 0, 3), { context = { includeDeclaration = true } }))
if #references ~= 5 then fail("references: " .. vim.inspect(references)) end
say("references of cabecera: " .. #references)

-- Definition of "cabecera", on the first line.
local definition = request(page, "textDocument/definition", at(page, 0, 3))
if not definition or #definition ~= 1 then fail("definition: " .. vim.inspect(definition)) end
local place = definition[1]
if not vim.endswith(place.uri, "/macros.txt") or place.range.start.line ~= 3 then
  fail("definition: " .. vim.inspect(place))
end
say("definition: macros.txt:" .. (place.range.start.line + 1))

-- Hover after the accent: "Núm " is four UTF-16 units, so "@" is at 4 and "c" at 5.
local hover = request(page, "textDocument/hover", at(page, 0, 4))
if not hover or not hover.contents.value:find("<h1>Inicio</h1>", 1, true) then
  fail("hover: " .. vim.inspect(hover))
end
say("hover:\n" .. hover.contents.value)
local echo = request(page, "textDocument/hover", at(page, 1, 6))
if not echo or not echo.contents.value:find("cabeza", 1, true) then
  fail("hover after the accent: " .. vim.inspect(echo))
end

-- Completion of "@en", typed at the end of a new line.
vim.api.nvim_buf_set_lines(page, 2, 2, false, { "Más @en" })
local completion = request(page, "textDocument/completion", at(page, 2, 7))
local labels = {}
for _, item in ipairs(completion.items or completion) do table.insert(labels, item.label) end
if not vim.tbl_contains(labels, "enlace") then fail("completion: " .. vim.inspect(labels)) end
say("completion of @en: " .. table.concat(labels, ", "))
-- Neovim 0.7 has no snippets: what its omnifunc inserts, after which the cursor stands in
-- the list.
local words = {}
for _, item in ipairs(vim.lsp.util.text_document_completion_list_to_complete_items(completion, "en")) do
  table.insert(words, item.word)
end
if not vim.tbl_contains(words, "enlace{") then fail("completion without snippets: " .. vim.inspect(words)) end
say("inserted without snippets: " .. table.concat(words, ", "))
vim.api.nvim_buf_set_lines(page, 1, 3, false, {})

-- The page's values, its includes, its outline and its highlights. Line 4 holds
-- "<p>M&aacute;s en @enlace{noticias.html,la p&aacute;gina de noticias}.</p>".
local help = request(page, "textDocument/signatureHelp", at(page, 4, 40))
local shown, active = vim.lsp.util.convert_signature_help_to_markdown_lines(help, "folixa", { "{", "," })
if not shown or shown[1] ~= "```folixa" or shown[2] ~= "@enlace{par1,par2}" or not active
    or shown[2]:sub(active[1] + 1, active[2]) ~= "par2" then
  fail("signature help: " .. vim.inspect(help))
end
say("signature help: " .. shown[2] .. ", on " .. shown[2]:sub(active[1] + 1, active[2]))
local hints = request(page, "textDocument/inlayHint", {
  textDocument = { uri = vim.uri_from_bufnr(page) },
  range = { start = { line = 0, character = 0 }, ["end"] = { line = 6, character = 0 } } })
local placed = {}
for _, hint in ipairs(hints) do
  table.insert(placed, hint.label .. hint.position.line .. ":" .. hint.position.character)
end
if table.concat(placed, " ") ~= "par1:4:25 par2:4:39" then fail("inlay hints: " .. vim.inspect(hints)) end
say("inlay hints: " .. table.concat(placed, " "))
local highlights = request(page, "textDocument/documentHighlight", at(page, 4, 20))
if #highlights ~= 1 then fail("highlights: " .. vim.inspect(highlights)) end
vim.lsp.util.buf_highlight_references(page, highlights, "utf-16")
local links = request(page, "textDocument/documentLink", { textDocument = { uri = vim.uri_from_bufnr(page) } })
if #links ~= 1 or not vim.endswith(links[1].target, "/fragmentos/novedades.html")
    or links[1].range.start.line ~= 3 then
  fail("links: " .. vim.inspect(links))
end
say("link: " .. links[1].target:match("[^/]*/[^/]*$"))
local outline = {}
for _, item in ipairs(vim.lsp.util.symbols_to_items(request(page, "textDocument/documentSymbol",
    { textDocument = { uri = vim.uri_from_bufnr(page) } }), page)) do
  table.insert(outline, item.lnum .. " " .. item.text)
end
if #outline ~= 4 or not outline[3]:find("enlace", 1, true) then fail("outline: " .. vim.inspect(outline)) end
say("outline: " .. table.concat(outline, "; "))

-- The macro file's outline and tokens.
local macros = open("macros.txt")
local symbols = request(macros, "textDocument/documentSymbol", { textDocument = { uri = vim.uri_from_bufnr(macros) } })
local names = {}
for _, symbol in ipairs(symbols) do table.insert(names, symbol.name) end
if table.concat(names, ",") ~= "cabecera,menu,enlace,pie" then fail("symbols: " .. vim.inspect(names)) end
local tokens = request(macros, "textDocument/semanticTokens/full", { textDocument = { uri = vim.uri_from_bufnr(macros) } })
if not tokens or #tokens.data == 0 then fail("no semantic tokens") end
say("symbols: " .. table.concat(names, ", ") .. "; tokens: " .. #tokens.data / 5)
vim.cmd("buffer " .. page)

-- Rename "enlace" from its invocation: every page and the definition, then :wa.
local line = vim.fn.search("@enlace") - 1
local column = vim.fn.col(".")
local edit = request(page, "textDocument/rename", vim.tbl_extend("force", at(page, line, column + 1),
                                                               { newName = "vinculo" }))
vim.lsp.util.apply_workspace_edit(edit, "utf-16")
local refused = vim.lsp.buf_request_sync(page, "textDocument/rename",
  vim.tbl_extend("force", at(page, 0, 3), { newName = "con blanco" }), 10000)
local refusal = refused[client_id].err or refused[client_id].error
if not refusal then fail("a name with a blank was not refused: " .. vim.inspect(refused)) end
say("refused: " .. refusal.message)
vim.cmd("wa")

vim.lsp.stop_client(client_id)
vim.wait(5000, function() return vim.lsp.client_is_stopped(client_id) end)
vim.cmd("qa!")
