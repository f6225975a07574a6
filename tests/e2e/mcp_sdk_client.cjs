// Starts the MCP server from the settings the dialog copied, as an AI client
// does (the SDK's stdio transport, with its default environment), and prints
// the tools and the answer of list_schemas as JSON.
const path = require("path");
const { createRequire } = require("module");

const ui = createRequire(path.join(__dirname, "..", "..", "ui", "package.json"));
const { Client } = ui("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = ui("@modelcontextprotocol/sdk/client/stdio.js");

async function main() {
  const server = JSON.parse(process.argv[2]);
  const transport = new StdioClientTransport({ command: server.command, args: server.args, stderr: "pipe" });
  const client = new Client({ name: "tazlo-e2e", version: "1.0.0" });
  await client.connect(transport);
  const tools = await client.listTools();
  const schemas = await client.callTool({ name: "list_schemas", arguments: {} });
  console.log(JSON.stringify({ tools: tools.tools.map((t) => t.name), schemas }));
  await client.close();
}

main().catch((e) => {
  console.error(String(e && e.stack ? e.stack : e));
  process.exit(1);
});
