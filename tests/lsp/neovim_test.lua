-- kivcam-host lsp in a real client: headless Neovim's own LSP client opens a
-- file with two slips, and the test checks the diagnostics' places and codes,
-- applies the quick fix of one, sees that diagnostic go, and reads hovers.
-- Run as: KIVCAM_LSP_HOST=... KIVCAM_LSP_FILE=... nvim --headless --clean -u NONE
--         -c "luafile neovim_test.lua"
local host = os.getenv('KIVCAM_LSP_HOST')
local file = os.getenv('KIVCAM_LSP_FILE')
local timeout = 30000

local function finish(failure)
  if failure then
    io.stderr:write('FAILED: ' .. failure .. '\n')
    vim.cmd('cquit 1')
  end
  io.stdout:write('1 passed, 0 failed\n')
  vim.cmd('qall!')
end

local function check(condition, what)
  if not condition then finish(what) end
end

local ok, failure = pcall(function()
  check(host and file, 'set KIVCAM_LSP_HOST and KIVCAM_LSP_FILE')
  vim.cmd('edit ' .. vim.fn.fnameescape(file))
  local buf = vim.api.nvim_get_current_buf()
  local client_id = vim.lsp.start_client({
    name = 'kivcam-host',
    cmd = { host, 'lsp' },
    root_dir = vim.fn.fnamemodify(file, ':h'),
  })
  check(client_id, 'the client did not start')
  vim.lsp.buf_attach_client(buf, client_id)

  local function lines() return vim.api.nvim_buf_get_lines(buf, 0, -1, false) end
  -- The byte column (from 0) of text in line (from 0), as Neovim counts.
  local function column(line, text)
    return string.find(lines()[line + 1], text, 1, true) - 1
  end
  local function diagnostics()
    local list = vim.diagnostic.get(buf)
    table.sort(list, function(a, b) return a.lnum < b.lnum end)
    return list
  end

  check(vim.wait(timeout, function() return #diagnostics() == 2 end, 20),
        'two diagnostics expected, got ' .. vim.inspect(diagnostics()))
  local found = diagnostics()
  local expected = {
    { lnum = 3, col = column(3, '1,5'), code = 'C017' },
    { lnum = 4, col = column(4, '"0.1"'), code = 'C013' },
  }
  for i, want in ipairs(expected) do
    local d = found[i]
    check(d.lnum == want.lnum and d.col == want.col and d.code == want.code,
          'diagnostic ' .. i .. ': expected ' .. vim.inspect(want) .. ', got ' .. vim.inspect(d))
    check(d.severity == vim.diagnostic.severity.ERROR, 'diagnostic ' .. i .. ' is no error')
  end

  -- The quick fix of the decimal comma, as a user asks for it: the cursor
  -- on the slip.
  local client = vim.lsp.get_client_by_id(client_id)
  local comma = found[1]
  vim.api.nvim_win_set_cursor(0, { comma.lnum + 1, comma.col })
  local params = vim.lsp.util.make_range_params()
  params.context = { diagnostics = { comma.user_data.lsp } }
  local answers = vim.lsp.buf_request_sync(buf, 'textDocument/codeAction', params, timeout)
  local actions = answers and answers[client_id] and answers[client_id].result or {}
  local preferred
  for _, action in ipairs(actions) do
    if action.isPreferred and action.kind == 'quickfix' then preferred = action end
  end
  check(preferred, 'no preferred quick fix: ' .. vim.inspect(answers))
  vim.lsp.util.apply_workspace_edit(preferred.edit, client.offset_encoding)
  check(string.find(lines()[4], '0.0  1.5   -0.35', 1, true), 'not mended: ' .. lines()[4])
  check(vim.wait(timeout, function()
          local now = diagnostics()
          return #now == 1 and now[1].code == 'C013'
        end, 20),
        'the mended diagnostic stays: ' .. vim.inspect(diagnostics()))

  -- Hover on the first record's name (past characters of two and four
  -- bytes), and on the second's: the entries they become.
  local function hover(line, text)
    vim.api.nvim_win_set_cursor(0, { line + 1, column(line, text) })
    local position = vim.lsp.util.make_position_params()
    local result = vim.lsp.buf_request_sync(buf, 'textDocument/hover', position, timeout)
    local answer = result and result[client_id] and result[client_id].result
    return answer and answer.contents and answer.contents.value or ''
  end
  local first = hover(3, '\xF0\x9F\x98\x80')
  check(string.find(first, 'Entry 1 of 2', 1, true) and
        string.find(first, 'Caf\xC3\xA9 \xF0\x9F\x98\x80', 1, true), 'hover: ' .. first)
  local second = hover(4, 'Blue')
  check(string.find(second, 'Entry 2 of 2', 1, true), 'hover: ' .. second)
  local rule = hover(4, '"0.1"')
  check(string.find(rule, 'C013 quoted-number', 1, true), 'hover: ' .. rule)

  vim.lsp.stop_client(client_id)
  vim.wait(5000, function() return vim.lsp.get_client_by_id(client_id) == nil end, 20)
end)
if not ok then finish(tostring(failure)) end
finish(nil)
