// Code analysis: the document structure and the problems shown while typing.
export { analyseDocument, inspectCode, problemMarkers, isAssignment, type Problem, type DirectiveProblem, type Severity } from "./inspections";
export { buildDocumentStructure, documentStructure, type DocumentStructure, type Declaration, type DocBlock, type DocStatement } from "./structure";
export { embeddedBodies, checkEmbeddedBody, languageFamily, type EmbeddedBody, type EmbeddedProblem } from "./embedded";
export { watchProblems, type WatchedModel, type ProblemWatchOptions } from "./watch";
