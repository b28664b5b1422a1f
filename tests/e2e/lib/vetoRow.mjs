// One row of a match's veto as the matches table stores it (its `vetos` column is a JSON list of
// these), for the files that put a match into the database before a screen shows it.
export const vetoRow = (map, type, pickerId, winnerId = null, scoreA = 0, scoreB = 0) => ({
  pickerId,
  map,
  type,
  winnerId,
  scoreA,
  scoreB,
  opponentSide: null,
});
