// The "?" button of dialogs and panes: opens the manual at its topic.
import { CircleHelp } from "lucide-react";
import type { HelpTopic } from "../../help/manual/topics";
import { openHelpTopic } from "./helpTopics";
import "./helpButton.css";

export interface HelpButtonProps {
  topic: HelpTopic;
  /** The end-of-row look. */
  end?: boolean;
  size?: number;
}

export function HelpButton({ topic, end, size = 15 }: HelpButtonProps) {
  return (
    <button
      type="button"
      className={"tazlo-help-button" + (end ? " end" : "")}
      title="Help (F1)"
      aria-label="Help"
      // the press belongs to this button, not to a drag or a row below
      onMouseDown={(e) => e.stopPropagation()}
      onClick={() => openHelpTopic(topic)}
    >
      <CircleHelp size={size} aria-hidden="true" />
    </button>
  );
}
