// The texts that come with the build: the notices of the libraries used and
// the licence agreement (files the build puts beside the interface).
export type DocumentId = "notices" | "eula";

export const DOCUMENTS: Record<DocumentId, { title: string; saveName: string; file: string }> = {
  notices: { title: "Third-party notices", saveName: "Tazlo-third-party-notices.txt", file: "third-party-notices.txt" },
  eula: { title: "License agreement", saveName: "Tazlo-IDE-for-PostgreSQL-license-agreement.txt", file: "license-agreement.txt" },
};

export async function loadDocument(id: DocumentId): Promise<string> {
  const res = await fetch(`/${DOCUMENTS[id].file}`);
  if (!res.ok) throw new Error(`${DOCUMENTS[id].file} is missing (HTTP ${res.status})`);
  return res.text();
}
