-- Neovim's own LSP client against `kap --lsp`: opens the tour and a
-- document with faults, and writes what the client then holds (its
-- diagnostics, a hover, a completion list) as JSON to the file named by
-- KAP_LSP_RESULT, for tests/lsp/run to judge. Started from the top folder.
local kap = os.getenv("KAP_PROGRAM")
local result_path = os.getenv("KAP_LSP_RESULT")
local faults = os.getenv("KAP_LSP_FAULTS")
local result = { errors = {} }

local function fail(text)
  table.insert(result.errors, text)
end

local published = {}
local default_publish = vim.lsp.handlers["textDocument/publishDiagnostics"]
vim.lsp.handlers["textDocument/publishDiagnostics"] = function(err, params, ctx, config)
  published[params.uri] = (published[params.uri] or 0) + 1
  return default_publish(err, params, ctx, config)
end

local client_id = vim.lsp.start_client({
  name = "kap",
  cmd = { kap, "--lsp" },
  root_dir = vim.fn.getcwd(),
})
if not client_id then
  fail("the client did not start")
end

-- Opens `path`, attaches the server and waits for its first diagnostics.
local function open(path)
  vim.cmd("edit " .. vim.fn.fnameescape(path))
  local buffer = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(buffer, client_id)
  local uri = vim.uri_from_bufnr(buffer)
  if not vim.wait(10000, function() return (published[uri] or 0) > 0 end, 20) then
    fail("no diagnostics arrived for " .. path)
  end
  return buffer
end

local function diagnostics_of(buffer)
  local list = {}
  for _, d in ipairs(vim.diagnostic.get(buffer)) do
    table.insert(list, {
      line = d.lnum, col = d.col, end_col = d.end_col, severity = d.severity,
      message = d.message, source = d.source,
    })
  end
  table.sort(list, function(a, b) return a.line < b.line or (a.line == b.line and a.col < b.col) end)
  return list
end

local function request(buffer, method, line, character)
  local params = {
    textDocument = { uri = vim.uri_from_bufnr(buffer) },
    position = { line = line, character = character },
  }
  local answers, err = vim.lsp.buf_request_sync(buffer, method, params, 10000)
  if not answers then
    fail(method .. " got no answer: " .. tostring(err))
    return nil
  end
  for _, answer in pairs(answers) do
    if answer.error then fail(method .. ": " .. vim.inspect(answer.error)) end
    return answer.result
  end
end

if client_id then
  local tour = open("examples/tour/tour.txt")
  result.tour_diagnostics = diagnostics_of(tour)
  -- Line 8 of the editor (from 0) is the tour's first \h1.
  local hover = request(tour, "textDocument/hover", 7, 1)
  result.keyword_hover = hover and hover.contents and hover.contents.value or vim.NIL
  local include_line = vim.fn.search("^\\\\include$", "nw") -- from 1
  local path_hover = request(tour, "textDocument/hover", include_line, 1)
  result.path_hover = path_hover and path_hover.contents and path_hover.contents.value or vim.NIL

  -- A keyword typed on a new line: the client's change, then completion.
  local last = vim.api.nvim_buf_line_count(tour)
  vim.api.nvim_buf_set_lines(tour, last, last, false, { "\\" })
  local changed = published[vim.uri_from_bufnr(tour)]
  vim.wait(10000, function() return published[vim.uri_from_bufnr(tour)] > changed end, 20)
  local completion = request(tour, "textDocument/completion", last, 1)
  local labels = {}
  for _, item in ipairs(completion and (completion.items or completion) or {}) do
    table.insert(labels, item.label)
  end
  table.sort(labels)
  result.completion = labels

  local faulty = open(faults)
  result.fault_diagnostics = diagnostics_of(faulty)
end

local file = io.open(result_path, "w")
file:write(vim.fn.json_encode(result))
file:close()
if client_id then
  vim.lsp.stop_client(client_id)
  vim.wait(5000, function() return vim.lsp.get_client_by_id(client_id) == nil end, 20)
end
vim.cmd("qall!")
